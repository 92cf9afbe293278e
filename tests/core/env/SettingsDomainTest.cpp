#include "core/env/SettingsDomain.h"
#include "support/TempDir.h"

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
        EXPECT_TRUE(domain.synchronize());
    }
    SettingsDomain reopened(file);
    EXPECT_EQ(reopened.storedBool("flag"), true);
    EXPECT_EQ(reopened.storedBool("count"), std::nullopt);
    EXPECT_EQ(reopened.integerValue("count"), 42);
    EXPECT_EQ(reopened.stringValue("name"), "codex");
    EXPECT_EQ(reopened.stringArrayValue("list"), (std::vector<std::string>{"claude", "codex"}));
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
    EXPECT_FALSE(domain.boolValue("missing"));
    EXPECT_EQ(domain.integerValue("missing"), 0);
}

TEST(SettingsDomainTest, ClampsNonFiniteAndHugeNumbers) {
    EXPECT_EQ(clampToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clampToInt64(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(clampToInt64(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(clampToInt64(-2.9), -2);
}

TEST(SettingsDomainTest, WritesPrivateFileInPrivateFolder) {
    test::TempDir dir;
    const auto file = dir / "nested" / "domain.json";
    SettingsDomain domain(file);
    domain.set("a", 1);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SettingsDomainTest, UnreadableFileIsKeptAside) {
    test::TempDir dir;
    const auto file = dir / "domain.json";
    std::ofstream(file) << "{ not json";
    SettingsDomain domain(file);
    EXPECT_TRUE(domain.keys().empty());
    domain.set("a", 1);
    std::ifstream aside(dir / "domain.json.unreadable");
    std::string text((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_EQ(text, "{ not json");
}

TEST(SettingsDomainTest, RefusesNamesThatLeaveTheFolder) {
    test::TempDir dir;
    Environment environment{{"XDG_CONFIG_HOME", dir.path().string()}};
    EXPECT_EQ(SettingsDomain::named("../escape", environment), nullptr);
    EXPECT_EQ(SettingsDomain::named("", environment), nullptr);
    auto domain = SettingsDomain::named("io.tallybrook.Tallybrook.qa", environment);
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->path(), dir.path() / "Tallybrook" / "io.tallybrook.Tallybrook.qa.json");
    EXPECT_EQ(SettingsDomain::named("io.tallybrook.Tallybrook.qa", environment), domain);
}

} // namespace
} // namespace tb
