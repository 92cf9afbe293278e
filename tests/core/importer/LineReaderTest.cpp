/*
 * Checks LineReader, which reads lines from an open file descriptor in chunks of a given size.
 * Each test writes a temporary file, calls next() until it returns nothing, and records each line
 * together with lastLineEndedWithNewline(). The cases show that lines split the same way at every
 * chunk size, and that reading begins at the descriptor's current offset. They also cover a length
 * cap that drops overlong lines while counting them and their bytes, a byte limit set with
 * limitTo(), and a descriptor that was never opened.
 */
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

// Seeking before the reader is built shows it starts wherever the descriptor points. The check
// after the loop requires next() to keep returning nothing once the end has been reached.
Lines readAll(const std::filesystem::path& file, std::int64_t chunkSize, off_t startAt = 0) {
    int fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ::lseek(fd, startAt, SEEK_SET);
    LineReader reader(fd, chunkSize);
    Lines lines;
    // lastLineEndedWithNewline() describes the line that next() just returned, so it is read
    // straight after each call.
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
    // A carriage return stays part of its line, empty lines are kept, and a last line with no feed
    // comes back with false. The 1000-byte line is longer than every small chunk, so it spans many
    // reads.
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
        // Chunks of 1, 2, 3 and 7 put chunk boundaries on and next to each feed. 262144 reads each
        // file in a single read.
        for (std::int64_t chunk : {1, 2, 3, 7, 262144}) {
            EXPECT_EQ(readAll(file, chunk), c.expected)
                << "content size " << c.content.size() << " chunk " << chunk;
        }
    }
}

TEST(LineReaderTest, StartsWhereTheHandleIsPositioned) {
    test::TempDir dir;
    const auto file = dir / "log.jsonl";
    std::ofstream(file, std::ios::binary) << "first\nsecond\nthird";
    // Offset 6 is just past "first\n" (five letters and a feed), so the first line returned is
    // "second".
    EXPECT_EQ(readAll(file, 4, 6), (Lines{{"second", true}, {"third", false}}));
}

// The fixture: lines around a cap of 8 bytes, read in chunks smaller and
// larger than the cap. An overlong line is dropped as it arrives, never
// held whole; its line feed still counts toward where reading stopped.
TEST(LineReaderTest, ALineLongerThanTheCapIsSkipped) {
    struct Case {
        std::string content;
        Lines expected;
        // The bytes up to and including the last line feed, skipped lines included. In "a\n"
        // followed by 100 x's and "\nb", that is 2 + 101 = 103, and the unterminated "b" is not
        // counted.
        std::int64_t terminatedBytes;
        std::int64_t skipped;
    };
    const std::vector<Case> cases = {
        {"12345678\nabc\n", {{"12345678", true}, {"abc", true}}, 13, 0},
        {"123456789\nabc\n", {{"abc", true}}, 14, 1},
        {"a\n" + std::string(100, 'x') + "\nb", {{"a", true}, {"b", false}}, 103, 1},
        {"a\n" + std::string(100, 'x'), {{"a", true}}, 2, 1},
        {std::string(20, 'x') + "\n" + std::string(20, 'y') + "\n", {}, 42, 2},
    };
    test::TempDir dir;
    const auto file = dir / "log.jsonl";
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        for (std::int64_t chunk : {1, 3, 8, 64}) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            // The third argument is the cap of 8 bytes.
            LineReader reader(fd, chunk, 8);
            Lines lines;
            while (auto line = reader.next()) {
                lines.emplace_back(std::string(*line), reader.lastLineEndedWithNewline());
            }
            ::close(fd);
            EXPECT_EQ(lines, c.expected) << c.content.size() << " bytes, chunk " << chunk;
            EXPECT_EQ(reader.terminatedBytes(), c.terminatedBytes)
                << c.content.size() << " bytes, chunk " << chunk;
            EXPECT_EQ(reader.skippedLines(), c.skipped) << c.content.size() << " bytes, chunk " << chunk;
        }
    }
}

TEST(LineReaderTest, ReadsNoFurtherThanItsLimit) {
    test::TempDir dir;
    const auto file = dir / "log.jsonl";
    std::ofstream(file, std::ios::binary) << "one\ntwo\nthree\n";
    const int fd = ::open(file.c_str(), O_RDONLY);
    LineReader reader(fd, 3);
    // After six bytes, "one\ntw", reading stops, and the cut-off "tw" is returned as an
    // unterminated line.
    reader.limitTo(6);
    Lines lines;
    while (auto line = reader.next()) {
        lines.emplace_back(std::string(*line), reader.lastLineEndedWithNewline());
    }
    ::close(fd);
    EXPECT_EQ(lines, (Lines{{"one", true}, {"tw", false}}));
}

TEST(LineReaderTest, UnreadableHandleIsAnEmptyFile) {
    // A descriptor of -1 yields no lines rather than failing.
    LineReader reader(-1);
    EXPECT_FALSE(reader.next().has_value());
}

} // namespace
} // namespace tb
