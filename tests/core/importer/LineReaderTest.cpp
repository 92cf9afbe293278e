#include "core/importer/LineReader.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tb {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

Lines readAll(const std::filesystem::path& file, std::int64_t chunkSize, off_t startAt = 0) {
    int fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ::lseek(fd, startAt, SEEK_SET);
    LineReader reader(fd, chunkSize);
    Lines lines;
    while (auto line = reader.next()) {
        lines.emplace_back(std::string(*line), reader.lastLineEndedWithNewline());
    }
    EXPECT_FALSE(reader.next().has_value()) << "the end stays the end";
    ::close(fd);
    return lines;
}

TEST(LineReaderTest, SplitsAtLineFeedsWhateverTheChunkSize) {
    const std::string longLine(1000, 'x');
    struct Case {
        std::string content;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a\nb\n", {{"a", true}, {"b", true}}},
        {"a\nb", {{"a", true}, {"b", false}}},
        {"\n\n", {{"", true}, {"", true}}},
        {"r\r\n", {{"r\r", true}}},
        {longLine + "\n" + longLine, {{longLine, true}, {longLine, false}}},
        {"{\"a\":1}\n{\"b\":", {{"{\"a\":1}", true}, {"{\"b\":", false}}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir / "log.jsonl";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        for (std::int64_t chunk : {1, 2, 3, 7, 262144}) {
            EXPECT_EQ(readAll(file, chunk), c.expected) << "content size " << c.content.size() << " chunk " << chunk;
        }
    }
}

TEST(LineReaderTest, StartsWhereTheHandleIsPositioned) {
    test::TempDir dir;
    const auto file = dir / "log.jsonl";
    std::ofstream(file, std::ios::binary) << "first\nsecond\nthird";
    EXPECT_EQ(readAll(file, 4, 6), (Lines{{"second", true}, {"third", false}}));
}

TEST(LineReaderTest, UnreadableHandleIsAnEmptyFile) {
    LineReader reader(-1);
    EXPECT_FALSE(reader.next().has_value());
}

} // namespace
} // namespace tb
