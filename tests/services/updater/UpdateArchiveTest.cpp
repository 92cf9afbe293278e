#include "services/updater/UpdateArchive.h"

#include "services/updater/UpdaterTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tb::updates {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

struct Unpacked {
    std::optional<std::string> error;
    std::vector<double> progress;
};

Unpacked unpack(const test::TempDir& dir, const std::vector<TarEntry>& entries,
                UpdateArchive::Limits limits = {}) {
    test::writeFile(dir / "update.tar.gz", test::makeTarGz(entries));
    fs::create_directory(dir / "out");
    Unpacked result;
    try {
        UpdateArchive::extract(dir / "update.tar.gz", dir / "out", limits,
                               [&](double value) { result.progress.push_back(value); });
    } catch (const UpdateArchive::Error& error) {
        result.error = error.what();
    }
    return result;
}

TEST(UpdateArchiveTest, UnpacksFilesFoldersAndInsideLinksWithSafeModes) {
    test::TempDir dir;
    const auto result =
        unpack(dir, {
                        {"./", TarEntry::folder, "", "", 0755},
                        {"bin/", TarEntry::folder, "", "", 0777},
                        {"bin/tallybrook", TarEntry::file, "#!/bin/sh\n", "", 04777},
                        {"lib/libx.so.1", TarEntry::file, std::string(300'000, 'x'), "", 0644},
                        {"lib/libx.so", TarEntry::symlink, "", "libx.so.1"},
                        {"bin/lib", TarEntry::symlink, "", "../lib"},
                        {"Info.json", TarEntry::file, "{}", "", 0644},
                    });
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(test::readFile(dir / "out/bin/tallybrook"), "#!/bin/sh\n");
    EXPECT_EQ(test::readFile(dir / "out/bin/lib/libx.so").size(), 300'000u);
    // Set-user-ID and write access for others are dropped.
    EXPECT_EQ(fs::status(dir / "out/bin/tallybrook").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "out/bin").permissions(), fs::perms(0755));
    ASSERT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.front(), 0);
    EXPECT_EQ(result.progress.back(), 1);
    EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end()));
}

TEST(UpdateArchiveTest, RefusesEntriesThatCouldReachOutsideOrAreNotPlainFiles) {
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        std::string error;
        UpdateArchive::Limits limits{};
    };
    const std::vector<Case> cases = {
        {"absolute path",
         {{"/tmp/evil", TarEntry::file, "x"}},
         "the entry \"/tmp/evil\" has an absolute path"},
        {"dot-dot",
         {{"bin/../../evil", TarEntry::file, "x"}},
         "the entry \"bin/../../evil\" leaves the update folder"},
        {"link out by its text",
         {{"out", TarEntry::symlink, "", "../../etc"}},
         "the link \"out\" points outside the update"},
        {"absolute link",
         {{"out", TarEntry::symlink, "", "/etc/passwd"}},
         "the link \"out\" points outside the update"},
        {"link out through another link",
         {{"here", TarEntry::symlink, "", "."},
          {"sub/", TarEntry::folder},
          {"sub/up", TarEntry::symlink, "", "../here/.."}},
         "the link \"sub/up\" points outside the update"},
        {"file written through a link",
         {{"dir", TarEntry::symlink, "", "."}, {"dir/file", TarEntry::file, "x"}},
         "the entry \"dir/file\" cannot be written"},
        {"hard link",
         {{"a", TarEntry::file, "x"}, {"b", TarEntry::hardlink, "", "a"}},
         "the entry \"b\" is a hard link"},
        {"device", {{"null", TarEntry::device}}, "the entry \"null\" is a device, FIFO or socket"},
        {"fifo", {{"pipe", TarEntry::fifo}}, "the entry \"pipe\" is a device, FIFO or socket"},
        {"too many entries",
         {{"a", TarEntry::file, "x"}, {"b", TarEntry::file, "x"}, {"c", TarEntry::file, "x"}},
         "the update holds more than 2 entries",
         {2, 1 << 20}},
        {"too many bytes",
         {{"big", TarEntry::file, std::string(5000, 'x')}},
         "the update unpacks to more than 4096 bytes",
         {100, 4096}},
        {"a name with control characters",
         {{"/a\nb", TarEntry::file, "x"}},
         "the entry \"/a?b\" has an absolute path"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto result = unpack(dir, c.entries, c.limits);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->substr(0, c.error.size()), c.error) << c.name << ": " << *result.error;
        EXPECT_FALSE(fs::exists(dir / "evil")) << c.name;
        EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil")) << c.name;
    }
}

TEST(UpdateArchiveTest, RefusesAnArchiveThatIsNotATarArchive) {
    test::TempDir dir;
    test::writeFile(dir / "update.tar.gz", "this is not an archive at all");
    fs::create_directory(dir / "out");
    EXPECT_THROW(UpdateArchive::extract(dir / "update.tar.gz", dir / "out", {}, [](double) {}),
                 UpdateArchive::Error);
}

} // namespace
} // namespace tb::updates
