#include "core/importer/LogFile.h"

#include "core/importer/claude/ClaudeRolloutParser.h"
#include "core/importer/codex/RolloutParser.h"
#include "support/TempDir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace tb {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The fixture: what a log's name may point at by the time it is opened. A
// pipe's open would wait for a writer forever; a link to /dev/zero would be
// read forever. Each must fail at once, in every reader of logs.
TEST(LogFileTest, OnlyARegularFileIsOpened) {
    test::TempDir dir;
    const auto fifo = dir / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = dir / "zero.jsonl";
    fs::create_symlink("/dev/zero", zero);
    const auto folder = dir / "folder.jsonl";
    fs::create_directory(folder);
    const auto target = dir / "target.txt";
    writeFile(target, "{}\n");
    const auto link = dir / "link.jsonl";
    fs::create_symlink(target, link);

    const std::function<void(const fs::path&)> readers[] = {
        [](const fs::path& path) { LogFile file(path); },
        [](const fs::path& path) { ClaudeRolloutParser::parse(path, 0); },
        [](const fs::path& path) { RolloutParser::parse(path, std::nullopt); },
    };
    for (const fs::path& path : {fifo, zero, folder, link}) {
        for (const auto& read : readers) {
            EXPECT_THROW(read(path), std::system_error) << path.filename();
        }
    }
    EXPECT_NO_THROW(LogFile{target});
}

TEST(LogFileTest, TheIdentityTellsTheSameFileFromAReplacement) {
    test::TempDir dir;
    const auto log = dir / "log.jsonl";
    writeFile(log, "first line\n");
    const FileIdentity stored = LogFile(log).identity();
    EXPECT_EQ(stored.headLength, 11);

    struct Case {
        const char* name;
        std::function<void()> change;
        bool same;
    };
    const Case cases[] = {
        {"appended", [&] { std::ofstream(log, std::ios::app) << std::string(9000, 'x') << "\n"; }, true},
        {"truncated and rewritten", [&] { writeFile(log, "other line\nand more\n"); }, false},
        {"renamed over",
         [&] {
             writeFile(dir / "staged", "first line\nthe rest\n");
             fs::rename(dir / "staged", log);
         },
         false},
        {"shorter than what was hashed", [&] { writeFile(log, "first"); }, false},
    };
    for (const Case& c : cases) {
        writeFile(log, "first line\n");
        const FileIdentity before = LogFile(log).identity();
        c.change();
        EXPECT_EQ(LogFile(log).matches(before), c.same) << c.name;
    }
    // A hash covers at most the head, so a long log is identified by its start.
    EXPECT_EQ(LogFile(log).identity().headLength, 5);
    writeFile(log, std::string(10000, 'y'));
    EXPECT_EQ(LogFile(log).identity().headLength, LogFile::headLength);
}

} // namespace
} // namespace tb
