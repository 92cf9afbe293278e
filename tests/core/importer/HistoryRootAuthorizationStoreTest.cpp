/*
 * Tests the store that keeps a bookmark and a plain path for each history-root kind in a settings
 * domain backed by a JSON file in a temporary folder. The fixture writes grants straight into that
 * domain through the store's static key and bookmark helpers. The tests then read them back
 * through the store, which shares the same domain. They cover key spelling, kind names, an empty
 * store, one Claude grant meeting the Claude requirement, bookmarks that no longer resolve,
 * renewal of a stale bookmark, the mapping of a picked folder to the folder stored, and starting
 * access to a folder.
 */
#include "core/importer/HistoryRootAuthorizationStore.h"

#include "core/env/SettingsDomain.h"
#include "core/importer/SecurityScopedResourceAccessing.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class HistoryRootAuthorizationStoreTest : public ::testing::Test {
protected:
    // Members initialise in declaration order (dir, defaults, store). The temp folder therefore
    // exists before the settings path is built from it, and the store receives a domain that is
    // already made. Reordering the fields would use them before they are constructed.
    HistoryRootAuthorizationStoreTest()
        : defaults(SettingsDomain::atPath(dir / "defaults.json")), store(defaults) {}

    // Creates the folder and its parents under the temp dir. Bookmark data is made only for a
    // folder that exists at grant time.
    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return dir / name;
    }
    // Writes both keys as a real grant would. The dereference assumes bookmarkData succeeds, which
    // the tests arrange by passing folders made by folder().
    void grant(HistoryRootKind kind, const fs::path& path) {
        defaults->set(HistoryRootAuthorizationStore::bookmarkKey(kind),
                      *HistoryRootAuthorizationStore::bookmarkData(path));
        defaults->set(HistoryRootAuthorizationStore::pathKey(kind), path.string());
    }

    TempDir dir;
    std::shared_ptr<SettingsDomain> defaults;
    HistoryRootAuthorizationStore store;
};

// Keys take the form "historyRoots.<raw value>.bookmark" or ".path". Every kind round-trips
// through its raw value, and the lookup is exact, so "claudeprojects" gives nullopt.
TEST_F(HistoryRootAuthorizationStoreTest, KeysAndRawValues) {
    EXPECT_EQ(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::codexHome),
              "historyRoots.codexHome.bookmark");
    EXPECT_EQ(HistoryRootAuthorizationStore::pathKey(HistoryRootKind::claudeConfigProjects),
              "historyRoots.claudeConfigProjects.path");
    for (HistoryRootKind kind : allHistoryRootKinds) {
        EXPECT_EQ(historyRootKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(historyRootKindFromRawValue("claudeprojects"), std::nullopt);
}

// With nothing granted, both requested providers are missing, listed as codexHome then
// claudeProjects. An empty request yields nothing. "other" has no required folder, so it alone
// counts as authorised.
TEST_F(HistoryRootAuthorizationStoreTest, NothingGranted) {
    for (HistoryRootKind kind : allHistoryRootKinds) {
        EXPECT_EQ(store.resolvedURL(kind), std::nullopt);
    }
    EXPECT_EQ(store.missingRequiredKinds({"codex", "claude"}),
              (std::vector<HistoryRootKind>{HistoryRootKind::codexHome, HistoryRootKind::claudeProjects}));
    EXPECT_TRUE(store.missingRequiredKinds({}).empty());
    EXPECT_EQ(store.authorizedProviders({"codex", "claude", "other"}), (std::set<std::string>{"other"}));
}

// Only claudeConfigProjects is granted, yet claudeProjects is not reported missing: one Claude
// folder is enough for the claude provider.
TEST_F(HistoryRootAuthorizationStoreTest, OneClaudeFolderOfEitherKindIsEnough) {
    grant(HistoryRootKind::claudeConfigProjects, folder(".config/claude/projects"));
    EXPECT_EQ(store.resolvedURL(HistoryRootKind::claudeConfigProjects), dir / ".config/claude/projects");
    EXPECT_EQ(store.missingRequiredKinds({"codex", "claude"}),
              (std::vector<HistoryRootKind>{HistoryRootKind::codexHome}));
    EXPECT_EQ(store.authorizedProviders({"codex", "claude"}), (std::set<std::string>{"claude"}));
}

// A bookmark whose folder was removed, or one that is not base64, resolves to nullopt. The stored
// bookmark key is not deleted. bookmarkData also refuses a relative path.
TEST_F(HistoryRootAuthorizationStoreTest, ABookmarkThatNoLongerResolvesReadsAsNotGranted) {
    const fs::path projects = folder(".claude/projects");
    grant(HistoryRootKind::claudeProjects, projects);
    fs::remove(projects);
    EXPECT_EQ(store.resolvedURL(HistoryRootKind::claudeProjects), std::nullopt);
    EXPECT_TRUE(
        defaults->contains(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::claudeProjects)));

    defaults->set(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::codexHome),
                  "not base64 at all!");
    EXPECT_EQ(store.resolvedURL(HistoryRootKind::codexHome), std::nullopt);
    EXPECT_EQ(HistoryRootAuthorizationStore::bookmarkData("relative/path"), std::nullopt);
}

// The bookmark is stored from dir/./.codex/. Resolving it returns the normal path and rewrites
// both keys to that form. The second resolution, after the path key is removed, shows that a
// bookmark already renewed is not written again.
TEST_F(HistoryRootAuthorizationStoreTest, AStaleBookmarkIsRenewed) {
    const fs::path codex = folder(".codex");
    const std::string bookmarkKey = HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::codexHome);
    const std::string pathKey = HistoryRootAuthorizationStore::pathKey(HistoryRootKind::codexHome);
    // A bookmark of the same folder in a form that is not normal is stale.
    defaults->set(bookmarkKey, *HistoryRootAuthorizationStore::bookmarkData(dir / "." / ".codex/"));

    EXPECT_EQ(store.resolvedURL(HistoryRootKind::codexHome), codex);
    EXPECT_EQ(defaults->stringValue(bookmarkKey), HistoryRootAuthorizationStore::bookmarkData(codex));
    EXPECT_EQ(defaults->stringValue(pathKey), codex.string());

    // Renewed once: the next resolution writes nothing.
    defaults->remove(pathKey);
    EXPECT_EQ(store.resolvedURL(HistoryRootKind::codexHome), codex);
    EXPECT_FALSE(defaults->contains(pathKey));
}

TEST(HistoryRootKindTest, PickedFolders) {
    TempDir dir;
    fs::create_directories(dir / "home/.claude/projects");
    fs::create_directories(dir / "home/.codex/sessions");
    fs::create_directories(dir / "codexcopy/archived_sessions");
    fs::create_directories(dir / "empty/.codex");
    struct Case {
        HistoryRootKind kind;
        fs::path picked;
        std::optional<fs::path> stored;
    };
    const Case cases[] = {
        {HistoryRootKind::claudeProjects, dir / "home/.claude", dir / "home/.claude/projects"},
        {HistoryRootKind::claudeConfigProjects, dir / "anywhere/projects", dir / "anywhere/projects"},
        {HistoryRootKind::claudeProjects, dir / "home", std::nullopt},
        {HistoryRootKind::codexHome, dir / "home", dir / "home/.codex"},
        {HistoryRootKind::codexHome, dir / "codexcopy", dir / "codexcopy"},
        {HistoryRootKind::codexHome, dir / "nothing/.codex", dir / "nothing/.codex"},
        {HistoryRootKind::codexHome, dir / "empty", dir / "empty/.codex"},
        {HistoryRootKind::codexHome, dir / "home/.claude", std::nullopt},
    };
    for (const Case& c : cases) {
        // Tags any failure with the picked path, so the failing case is named.
        SCOPED_TRACE(c.picked.string());
        EXPECT_EQ(resolveSelectedFolder(c.kind, c.picked), c.stored);
    }
}

// Access starts on the existing temp folder and reports that same path. It does not start on a
// missing one. stopHandler is called in both cases, so it must be callable even when access never
// started.
TEST(SecurityScopedResourceAccessingTest, AccessStartsOnlyForAReadableFolder) {
    TempDir dir;
    const FoundationSecurityScopedResourceAccessing accessing;
    SecurityScopedResourceAccess present = accessing.access(dir.path());
    EXPECT_TRUE(present.didStart);
    EXPECT_EQ(present.url, dir.path());
    present.stopHandler();

    SecurityScopedResourceAccess missing = accessing.access(dir / "missing");
    EXPECT_FALSE(missing.didStart);
    missing.stopHandler();
}

} // namespace
} // namespace tb
