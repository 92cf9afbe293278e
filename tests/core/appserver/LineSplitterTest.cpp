/*
 * Checks LineSplitter, which takes chunks of bytes and returns each complete newline-ended line,
 * holding the unfinished tail as pending until more arrives. A line longer than the cap is dropped
 * and counted in skippedLines rather than buffered, and splitting resumes after its newline.
 * isValidUTF8 is checked on one well-formed three-byte sequence and one truncated sequence.
 */
#include "core/appserver/LineSplitter.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using Lines = std::vector<std::string>;

TEST(LineSplitterTest, JoinsSplitLinesAndSeparatesMergedOnes) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.append(R"({"id":"in)"), Lines{});
    // An empty line between two newlines is returned as an empty string. The text after the last
    // newline stays pending.
    EXPECT_EQ(splitter.append("it\"}\n{\"a\":1}\n\n{\"b\""), (Lines{R"({"id":"init"})", R"({"a":1})", ""}));
    EXPECT_EQ(splitter.pending(), R"({"b")");
    EXPECT_EQ(splitter.append(":2}\n"), Lines{R"({"b":2})"});
    EXPECT_EQ(splitter.pending(), "");
}

TEST(LineSplitterTest, ALineOverTheCapIsSkippedWithoutBeingHeldAndTheNextOnesComeThrough) {
    constexpr std::size_t cap = LineSplitter::defaultMaximumLineBytes;
    EXPECT_EQ(cap, std::size_t(16) * 1024 * 1024);
    struct Case {
        std::size_t length;
        bool delivered;
    };
    // A line of exactly the cap is delivered; cap + 1 bytes and three times the cap are skipped.
    for (const Case& c : {Case{cap, true}, Case{cap + 1, false}, Case{3 * cap, false}}) {
        SCOPED_TRACE(c.length);
        LineSplitter splitter;
        EXPECT_EQ(splitter.append("{\"id\":\"a\"}\n"), Lines{R"({"id":"a"})"});
        // The long line comes in chunks of 1 MiB; nothing past the cap is held.
        const std::string chunk(std::size_t(1) << 20, 'x');
        std::vector<std::string> delivered;
        for (std::size_t sent = 0; sent < c.length; sent += chunk.size()) {
            // The last chunk is cut so that exactly c.length bytes are sent. For example, cap + 1
            // takes 17 appends of 1 MiB chunks, and the last one is a single byte.
            auto lines = splitter.append(std::string_view(chunk).substr(0, c.length - sent));
            delivered.insert(delivered.end(), lines.begin(), lines.end());
            // Pending never grows past the cap, even while an oversized line is still arriving.
            EXPECT_LE(splitter.pending().size(), cap);
        }
        EXPECT_TRUE(delivered.empty());
        auto after = splitter.append("\n{\"id\":\"b\"}\n{\"c\"");
        // The leading newline ends the long line: it is delivered only if it fit. Then {"id":"b"}
        // follows, and {"c" stays pending.
        ASSERT_EQ(after.size(), c.delivered ? 2u : 1u);
        if (c.delivered) {
            EXPECT_EQ(after[0].size(), c.length);
        }
        EXPECT_EQ(after.back(), R"({"id":"b"})");
        EXPECT_EQ(splitter.pending(), R"({"c")");
        EXPECT_EQ(splitter.skippedLines(), c.delivered ? 0u : 1u);
    }
}

TEST(LineSplitterTest, ValidatesUTF8) {
    EXPECT_TRUE(isValidUTF8("plain \xE6\x97\xA5"));
    EXPECT_FALSE(isValidUTF8("bad \xE6\x97"));
}

} // namespace
} // namespace tb
