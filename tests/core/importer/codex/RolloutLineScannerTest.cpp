/*
 * Tests RolloutLineScanner's shallow reading of one JSON line. It finds the raw value bytes of a
 * top-level member by key, skips one value within a buffer bound, and decodes a string literal to
 * UTF-8. The cases pin down lenient points, such as stray commas, a cut-off line that still yields
 * earlier members, and the trailing space kept with a scalar. They also cover the inputs that give
 * no result.
 */
#include "core/importer/codex/RolloutLineScanner.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tb {
namespace {

// Turns the found byte range back into text, so a case compares the raw value with its quotes and
// any trailing whitespace.
std::optional<std::string> valueOf(const std::string& key, const std::string& line) {
    const auto range = RolloutLineScanner::valueRange(key, line);
    if (!range) {
        return std::nullopt;
    }
    return std::string(range->in(line));
}

TEST(RolloutLineScannerTest, FindsOnlyTopLevelMembers) {
    struct Case {
        const char* name;
        std::string key;
        std::string line;
        std::optional<std::string> expected;
    };
    // Keys match on their raw bytes, so an escaped key never matches and case matters. The first
    // equal key wins, and nested members are stepped over rather than searched. A scalar's range
    // runs up to the next comma or brace, keeping spaces, and the line must open with a brace, so
    // a leading byte-order mark gives nothing.
    const std::vector<Case> cases = {
        {"type after a payload with its own type", "type",
         R"({"payload":{"type":"inner","x":[1,{"type":2}]},"type":"event_msg"})", R"("event_msg")"},
        {"escaped quotes and brackets in a string before", "type",
         R"({"text":"a \"quoted\" {brace} [bracket] \\","type":"turn_context"})", R"("turn_context")"},
        {"key written with an escape never matches", "type", R"({"t\u0079pe":"x"})", std::nullopt},
        {"the first of two equal keys wins", "type", R"({"type":"first","type":"second"})", R"("first")"},
        {"commas before and between members", "b", R"({,, "a":1,,,"b":2})", "2"},
        {"member without a colon stops the search", "b", R"({"a" 1,"b":2})", std::nullopt},
        {"a number keeps the space before the comma", "a", R"({"a":12 ,"b":2})", "12 "},
        {"a colon then the closing brace is an empty range", "a", R"({"a":})", ""},
        {"an array line", "a", R"([{"a":1}])", std::nullopt},
        {"an empty line", "a", "", std::nullopt},
        {"a blank line", "a", " \t\r ", std::nullopt},
        {"a byte-order mark first", "a", "\xEF\xBB\xBF{\"a\":1}", std::nullopt},
        {"an object value never closed", "a", R"({"a":{"b":1)", std::nullopt},
        {"and every key after it", "c", R"({"a":{"b":1,"c":2)", std::nullopt},
        {"a cut-off line still yields an earlier member", "a", R"({"a":"x","b":{"c":)", R"("x")"},
        {"a malformed member before the wanted one", "b", R"({"a":"x,"b":1})", std::nullopt},
        {"nested arrays are stepped over", "b", R"({"a":[[1,2],[3,{"b":0}]],"b":true})", "true"},
        {"whitespace around keys and colons", "b", "{ \"a\" :\t1 ,\r\n \"b\" : null }", "null "},
        {"the closing brace ends the search", "z", R"({"a":1})", std::nullopt},
        {"a key is case-sensitive", "Type", R"({"type":"x"})", std::nullopt},
        {"multi-byte text passes through", "b", "{\"a\":\"\xE4\xBD\xA0\xE5\xA5\xBD}\",\"b\":1}", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueOf(c.key, c.line), c.expected) << c.name;
    }
}

TEST(RolloutLineScannerTest, SkipValueStopsWithinTheBuffer) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> expected;
    };
    // skipValue returns the offset just past the value. A string or container ends after its
    // closing quote or bracket, while a scalar stops before the next comma or closer. A comma or
    // closer at the start gives 0, and running out of bytes, even inside an escape, gives none.
    const std::vector<Case> cases = {
        {R"("abc")", 5},
        {R"("a\"c")", 6},
        {R"("abc)", std::nullopt},
        {R"({"a":"}"})", 9},
        {R"([1,[2]])", 7},
        {R"({"a":1)", std::nullopt},
        {",", 0},
        {"}", 0},
        {"]", 0},
        {"true", 4},
        {"12 ,", 3},
        {"", std::nullopt},
        {R"("\)", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RolloutLineScanner::skipValue(c.bytes, 0, c.bytes.size()), c.expected) << c.bytes;
    }
}

TEST(RolloutLineScannerTest, DecodesStringLiterals) {
    struct Case {
        std::string literal;
        std::optional<std::string> expected;
    };
    // Invalid escapes and an unclosed literal fail, and a surrogate pair joins into one four-byte
    // character. A truncated sequence becomes one U+FFFD, while an invalid lead byte and a stray
    // continuation byte each become their own.
    const std::vector<Case> cases = {
        {R"("")", ""},
        {R"(")", std::nullopt},
        {R"("a\q")", std::nullopt},
        {R"("caf\u00e9")", "caf\xC3\xA9"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("line\nbreak")", "line\nbreak"},
        {"\"bad\xC3(\"", "bad\xEF\xBF\xBD("},
        {"\"\xE2\x82\"", "\xEF\xBF\xBD"},
        {"\"\xF5\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"plain\"", "plain"},
    };
    for (const auto& c : cases) {
        // The range covers the whole literal, quotes included.
        EXPECT_EQ(RolloutLineScanner::decodeStringLiteral(ByteRange{0, c.literal.size()}, c.literal),
                  c.expected)
            << c.literal;
    }
}

} // namespace
} // namespace tb
