/*
 * Tests HistoryRootPickerModel, the settings row that picks a history folder for one
 * HistoryRootKind. The fixture wires each row to the harness's authorization store, its home
 * folder and a FakePanels whose queued URLs answer folder requests in order. chooseFolder
 * normalises the picked path to the kind's folder, stores it and emits folderChanged. A rejected
 * pick sets an error line and stores nothing. ActiveLanguage is process-wide, so the fixture
 * resets it to English on both construction and destruction.
 */
#include "features/settings/HistoryRootPickerModel.h"

#include "core/importer/HistoryRootAuthorizationStore.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/settings/SignalCounter.h"

#include <gtest/gtest.h>

namespace tb::test {
namespace {

namespace fs = std::filesystem;

class HistoryRootPickerTest : public ::testing::Test {
protected:
    HistoryRootPickerTest() { ActiveLanguage::set(Language::english); }
    ~HistoryRootPickerTest() override { ActiveLanguage::set(Language::english); }

    // Builds a row with its clear button shown. Rows are required unless told otherwise.
    std::unique_ptr<HistoryRootPickerModel> row(HistoryRootKind kind, bool required = true) {
        auto made = std::make_unique<HistoryRootPickerModel>();
        made->setAuthorizations(app.authorizationStore.get());
        made->setPanels(panels);
        made->setHomeFolder(app.home);
        made->setKind(kind);
        made->setRequired(required);
        made->setShowsClearButton(true);
        return made;
    }
    fs::path folder(const fs::path& relative) {
        // Creates the folder and any parents under home, then returns its full path.
        fs::create_directories(app.home / relative);
        return app.home / relative;
    }
    void pick(HistoryRootPickerModel& model, const fs::path& picked) {
        // The answer is queued before chooseFolder consumes it. With nothing queued the panel acts
        // as cancelled, which a later test relies on.
        panels->answers.push_back(QUrl::fromLocalFile(QString::fromStdString(picked.string())));
        model.chooseFolder();
    }
    std::optional<std::string> storedPath(HistoryRootKind kind) {
        return app.settings->stringValue(HistoryRootAuthorizationStore::pathKey(kind));
    }

    AppHarness app;
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
};

TEST_F(HistoryRootPickerTest, PicksAreNormalisedToTheFolderOfTheKind) {
    struct Case {
        HistoryRootKind kind;
        const char* picked;
        std::vector<const char*> made;
        std::optional<const char*> stored; // below the home folder; nothing: the wrong-folder text
    };
    // Examples: picking home itself for the first kind resolves to the hidden folder beneath it. A
    // folder holding sessions is kept, and one holding only notes is rejected. For project kinds,
    // a parent descends into its lowercase projects child. "Projects" without such a child is
    // rejected, yet "B/Projects" resolves to "B/Projects/projects".
    const Case cases[] = {
        {HistoryRootKind::codexHome, "", {".codex"}, ".codex"},
        {HistoryRootKind::codexHome, "empty/.codex", {"empty/.codex"}, "empty/.codex"},
        {HistoryRootKind::codexHome, "other", {"other/sessions"}, "other"},
        {HistoryRootKind::codexHome, "nothing", {"nothing/notes"}, std::nullopt},
        {HistoryRootKind::claudeProjects, ".claude", {".claude/projects"}, ".claude/projects"},
        {HistoryRootKind::claudeProjects, "a/projects", {"a/projects"}, "a/projects"},
        {HistoryRootKind::claudeProjects, "Projects", {"Projects"}, std::nullopt},
        {HistoryRootKind::claudeProjects, "B/Projects", {"B/Projects/projects"}, "B/Projects/projects"},
        {HistoryRootKind::claudeConfigProjects,
         ".config/claude",
         {".config/claude/projects"},
         ".config/claude/projects"},
    };
    for (const auto& c : cases) {
        // Folders are created before the pick so normalisation can inspect them on disk.
        for (const char* made : c.made) {
            folder(made);
        }
        auto model = row(c.kind);
        // All cases share one settings store, so clearing first drops any path an earlier case
        // stored for the same kind.
        model->clear();
        int changes = 0;
        // A successful pick must emit folderChanged once; a rejected one, never.
        QObject::connect(model.get(), &HistoryRootPickerModel::folderChanged, [&] { ++changes; });
        pick(*model, app.home / c.picked);
        if (c.stored) {
            const std::string expected = (app.home / *c.stored).string();
            EXPECT_EQ(storedPath(c.kind), expected) << c.picked;
            EXPECT_EQ(model->displayPath().toStdString(), expected);
            EXPECT_EQ(model->errorMessage(), "");
            EXPECT_EQ(changes, 1);
            // The store's resolved location agrees with the stored path.
            EXPECT_EQ(app.authorizationStore->resolvedURL(c.kind), fs::path(expected));
        } else {
            EXPECT_EQ(storedPath(c.kind), std::nullopt) << c.picked;
            EXPECT_TRUE(model->errorMessage().startsWith("That folder doesn't look like")) << c.picked;
            EXPECT_EQ(changes, 0);
        }
    }
}

TEST_F(HistoryRootPickerTest, ARemotePickIsTheWrongFolderAndKeepsTheEarlierChoice) {
    auto model = row(HistoryRootKind::codexHome);
    pick(*model, folder(".codex"));
    // A non-file URL is rejected, and the earlier local choice stays displayed.
    panels->answers.push_back(QUrl("sftp://host/home/me/.codex"));
    model->chooseFolder();
    EXPECT_TRUE(model->errorMessage().contains("Pick your .codex folder."));
    EXPECT_EQ(model->displayPath().toStdString(), (app.home / ".codex").string());
    // A cancelled panel changes nothing, the error line included.
    model->chooseFolder();
    EXPECT_FALSE(model->errorMessage().isEmpty());
    // The panel opens at the kind's place, prompting "Choose…" even while the button says "Change…".
    ASSERT_EQ(panels->folderRequests.size(), 3u);
    EXPECT_EQ(panels->folderRequests.back().prompt, "Choose…");
    EXPECT_EQ(model->texts().value("choose").toString(), "Change…");
    // The panel starts at the kind's default folder under home.
    EXPECT_EQ(panels->folderRequests.back().start, app.home / ".codex");
    EXPECT_EQ(panels->folderRequests.front().title,
              "Choose the .codex folder that contains sessions and archived_sessions.");
    // Clearing forgets both keys and keeps the error line.
    model->clear();
    EXPECT_FALSE(
        app.settings->contains(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::codexHome)));
    EXPECT_EQ(model->texts().value("status").toString(), "Not selected");
    EXPECT_FALSE(model->clearVisible());
    EXPECT_FALSE(model->errorMessage().isEmpty());
}

TEST_F(HistoryRootPickerTest, RequiredWarningsFollowTheGate) {
    auto codex = row(HistoryRootKind::codexHome);
    auto claude = row(HistoryRootKind::claudeProjects);
    // A row marked not required never shows the warning.
    auto alternate = row(HistoryRootKind::claudeConfigProjects, false);
    EXPECT_TRUE(codex->showsRequiredWarning());
    EXPECT_TRUE(claude->showsRequiredWarning());
    EXPECT_FALSE(alternate->showsRequiredWarning());

    // The alternate folder alone satisfies the Claude requirement.
    pick(*alternate, folder(".config/claude/projects"));
    // The other row learns about the alternate pick only after reload rereads the store.
    claude->reload();
    EXPECT_FALSE(claude->showsRequiredWarning());
    // Deleted since: its keys stay, yet scans skip, so the required row warns again.
    fs::remove_all(app.home / ".config");
    claude->reload();
    EXPECT_TRUE(claude->showsRequiredWarning());
    // The authorization store agrees: the projects kind counts as missing once the alternate
    // folder is gone.
    EXPECT_EQ(app.authorizationStore->missingRequiredKinds({"claude"}),
              std::vector<HistoryRootKind>{HistoryRootKind::claudeProjects});

    pick(*codex, folder(".codex"));
    EXPECT_FALSE(codex->showsRequiredWarning());
    fs::remove_all(app.home / ".codex");
    codex->reload();
    EXPECT_TRUE(codex->showsRequiredWarning());
    // The stored path is still displayed while the warning shows.
    EXPECT_FALSE(codex->displayPath().isEmpty());

    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(codex->texts().value("requiredWarning").toString(), "应用商店（沙盒）版本历史导入需要此授权。");
}

TEST_F(HistoryRootPickerTest, TheRefreshTokenRereadsTheStoredFolder) {
    auto model = row(HistoryRootKind::claudeProjects);
    // A path written straight into settings is not seen until the refresh token changes.
    app.settings->set(HistoryRootAuthorizationStore::pathKey(HistoryRootKind::claudeProjects),
                      "/elsewhere/projects");
    EXPECT_TRUE(model->displayPath().isEmpty());
    model->setRefreshToken(1);
    EXPECT_EQ(model->displayPath(), "/elsewhere/projects");
    // No place to start at: the panel's own default.
    EXPECT_EQ(model->suggestedFolder(), std::nullopt);
}

} // namespace
} // namespace tb::test
