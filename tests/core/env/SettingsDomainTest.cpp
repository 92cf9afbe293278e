/*
 * Tests SettingsDomain, a settings store held as a JSON object in one file. The tests cover typed
 * reads after reopening, lenient bool and integer conversions, and the clamping helper. They also
 * cover private file and folder modes and setting aside files that cannot be read. The last tests
 * check the XDG-based folder and named lookup that refuses names escaping it. A fresh
 * SettingsDomain on the same path shows what is on disk.
 */
#include "core/env/SettingsDomain.h"

#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace tb {
namespace {

TEST(SettingsDomainTest, KeepsTypesAcrossReopen) {
    test::TempDir dir;
    const auto file = dir / "domain.json";
    {
        SettingsDomain domain(file);
        domain.set("flag", true);
        domain.set("count", 42);
        domain.set("name", "codex");
        domain.set("list", nlohmann::json::array({"claude", "codex"}));
        // synchronize reports success; the reopened domain below then reads the file written here.
        EXPECT_TRUE(domain.synchronize());
    }
    SettingsDomain reopened(file);
    EXPECT_EQ(reopened.storedBool("flag"), true);
    // storedBool answers only for a stored JSON boolean, so a number reads as nullopt, unlike the
    // lenient boolValue.
    EXPECT_EQ(reopened.storedBool("count"), std::nullopt);
    EXPECT_EQ(reopened.integerValue("count"), 42);
    EXPECT_EQ(reopened.stringValue("name"), "codex");
    EXPECT_EQ(reopened.stringArrayValue("list"), (std::vector<std::string>{"claude", "codex"}));
    // A string is not a string array, so this reading is absent rather than a one-element list.
    EXPECT_EQ(reopened.stringArrayValue("name"), std::nullopt);
}

TEST(SettingsDomainTest, LenientReadings) {
    test::TempDir dir;
    SettingsDomain domain(dir / "domain.json");
    struct Case {
        nlohmann::json value;
        bool asBool;
        std::int64_t asInteger;
    };
    // Traced rows: numbers are true when non-zero; the strings YES, true and 1 read true, while no
    // and 45 read false; a string's integer is its digits, so "45" gives 45 and "YES" gives 0;
    // doubles beyond int64 clamp to its limits; an array reads false and 0.
    const std::vector<Case> cases = {
        {true, true, 1},
        {false, false, 0},
        {0, false, 0},
        {7, true, 7},
        {"YES", true, 0},
        {"true", true, 0},
        {"1", true, 1},
        {"no", false, 0},
        {"45", false, 45},
        {1e300, true, std::numeric_limits<std::int64_t>::max()},
        {-1e300, true, std::numeric_limits<std::int64_t>::min()},
        {nlohmann::json::array({1}), false, 0},
    };
    for (const auto& c : cases) {
        domain.set("key", c.value);
        EXPECT_EQ(domain.boolValue("key"), c.asBool) << c.value.dump();
        EXPECT_EQ(domain.integerValue("key"), c.asInteger) << c.value.dump();
    }
    // A missing key gives false and 0 rather than an error.
    EXPECT_FALSE(domain.boolValue("missing"));
    EXPECT_EQ(domain.integerValue("missing"), 0);
}

TEST(SettingsDomainTest, ClampsNonFiniteAndHugeNumbers) {
    // NaN clamps to 0 and infinities to the int64 limits, while finite values truncate toward
    // zero, so -2.9 becomes -2.
    EXPECT_EQ(clampToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clampToInt64(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(clampToInt64(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(clampToInt64(-2.9), -2);
}

TEST(SettingsDomainTest, WritesPrivateFileInPrivateFolder) {
    test::TempDir dir;
    const auto file = dir / "nested" / "domain.json";
    SettingsDomain domain(file);
    // The nested folder does not exist yet; set alone creates it and the file, with modes 0700 and
    // 0600, with no synchronize call.
    domain.set("a", 1);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Lists the files a domain at domain.json has set aside, sorted; each name starts with
// domain.json.unreadable- followed by a suffix that keeps copies apart.
std::vector<std::string> setAsideNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("domain.json.unreadable-")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsDomainTest, AFileThatCannotBeReadOrParsedIsKeptAsideUnderANameOfItsOwnAndNeverOverwritten) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"not JSON",
         [](const std::filesystem::path& file) {
             std::ofstream(file) << "{ not json";
         }},
        {"not an object",
         [](const std::filesystem::path& file) {
             std::ofstream(file) << "[1, 2]";
         }},
        {"a link that cannot be followed",
         [](const std::filesystem::path& file) {
             // A link to its own name loops, so it can never be resolved.
             std::filesystem::create_symlink(file.filename(), file);
         }},
        {"a FIFO",
         [](const std::filesystem::path& file) {
             // A FIFO must count as unreadable without blocking on open.
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "domain.json";
        // Twice in a row: the second damaged file keeps the first copy.
        for (int round = 1; round <= 2; ++round) {
            // Round 2 recreates the damage after the repaired file was removed, so a second aside
            // copy must appear beside the first.
            c.make(file);
            SettingsDomain domain(file);
            // A damaged file opens as an empty domain, and nothing is moved until the domain
            // writes over it.
            EXPECT_TRUE(domain.keys().empty());
            EXPECT_FALSE(domain.setAsideCopy()) << "moved only when written over";
            domain.set("a", 1);
            EXPECT_TRUE(domain.synchronize());
            // After the write, setAsideCopy names the moved file, which stays in the domain's own
            // folder.
            const auto aside = domain.setAsideCopy();
            ASSERT_TRUE(aside);
            EXPECT_EQ(aside->parent_path(), dir.path());
            EXPECT_EQ(setAsideNames(dir.path()).size(), static_cast<std::size_t>(round));
            EXPECT_EQ(SettingsDomain(file).integerValue("a"), 1);
            // A fresh domain on the now valid file reports no aside copy, so the report belongs
            // only to the instance that did the move.
            EXPECT_FALSE(SettingsDomain(file).setAsideCopy());
            std::filesystem::remove(file);
        }
        // Only the JSON-damage row has contents worth comparing; the first aside copy must still
        // hold the bytes as written.
        if (std::string(c.name) == "not JSON") {
            std::ifstream kept(dir / setAsideNames(dir.path()).front());
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "{ not json");
        }
    }
}

TEST(SettingsDomainTest, AMissingFileIsNoReset) {
    test::TempDir dir;
    SettingsDomain domain(dir / "domain.json");
    // A file that does not exist is not damage, so nothing is set aside.
    EXPECT_FALSE(domain.setAsideCopy());
}

TEST(SettingsDomainTest, TheFolderFollowsXdgConfigHomeThenHome) {
    // XDG_CONFIG_HOME is used only when absolute; otherwise the folder is .config under HOME.
    EXPECT_EQ(SettingsDomain::directory({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}), "/x/Tallybrook");
    EXPECT_EQ(SettingsDomain::directory({{"HOME", "/h"}}), "/h/.config/Tallybrook");
    EXPECT_EQ(SettingsDomain::directory({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "relative"}}),
              "/h/.config/Tallybrook");
}

TEST(SettingsDomainTest, RefusesNamesThatLeaveTheFolder) {
    test::TempDir dir;
    Environment environment{{"XDG_CONFIG_HOME", dir.path().string()}};
    // Names that would leave the folder, and the empty name, give null.
    EXPECT_EQ(SettingsDomain::named("../escape", environment), nullptr);
    EXPECT_EQ(SettingsDomain::named("", environment), nullptr);
    auto domain = SettingsDomain::named("io.tallybrook.Tallybrook.qa", environment);
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->path(), dir.path() / "Tallybrook" / "io.tallybrook.Tallybrook.qa.json");
    // A second lookup with the same name returns the same shared instance; the pointers themselves
    // are compared.
    EXPECT_EQ(SettingsDomain::named("io.tallybrook.Tallybrook.qa", environment), domain);
}

} // namespace
} // namespace tb
