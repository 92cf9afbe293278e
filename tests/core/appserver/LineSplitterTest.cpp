#include "core/appserver/LineSplitter.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using Lines = std::vector<std::string>;

TEST(LineSplitterTest, JoinsSplitLinesAndSeparatesMergedOnes) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.append(R"({"id":"in)"), Lines{});
    EXPECT_EQ(splitter.append("it\"}\n{\"a\":1}\n\n{\"b\""), (Lines{R"({"id":"init"})", R"({"a":1})", ""}));
    EXPECT_EQ(splitter.pending(), R"({"b")");
    EXPECT_EQ(splitter.append(":2}\n"), Lines{R"({"b":2})"});
    EXPECT_EQ(splitter.pending(), "");
}

TEST(LineSplitterTest, ValidatesUTF8) {
    EXPECT_TRUE(isValidUTF8("plain \xE6\x97\xA5"));
    EXPECT_FALSE(isValidUTF8("bad \xE6\x97"));
}

} // namespace
} // namespace tb
