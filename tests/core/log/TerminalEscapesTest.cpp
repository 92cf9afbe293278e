/*
 * Tests withoutTerminalEscapes, which removes the escape sequences and control characters a
 * terminal would act on rather than show. Printable text, tabs and UTF-8 are left intact.
 */
#include "core/log/TerminalEscapes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tb {
namespace {

// String sequences end at BEL or ESC \, or else run to the end of the line. CR, BEL, BS and DEL
// are dropped, and so is a lone trailing ESC. A byte that cannot continue a sequence ends it and
// is kept.
TEST(TerminalEscapesTest, LeavesTheTextATerminalWouldShow) {
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    // Literals are split after hex escapes so the following letters or digits are not read as part
    // of the escape.
    const std::vector<Case> cases = {
        {"as the Codex CLI colours its diagnostics",
         "\x1b[2m2025-06-01T10:00:00.123Z\x1b[0m \x1b[31mERROR\x1b[0m "
         "\x1b[2mcodex_core::auth\x1b[0m\x1b[2m:\x1b[0m "
         "token expired",
         "2025-06-01T10:00:00.123Z ERROR codex_core::auth: token expired"},
        {"plain text and tabs", "a\tb c", "a\tb c"},
        {"UTF-8 text", "\x1b[1m速率限制\x1b[22m – ok", "速率限制 – ok"},
        {"private and intermediate parameters", "\x1b[?25l\x1b[38;5;208mx\x1b[1 q", "x"},
        {"window title ended by BEL",
         "\x1b]0;codex\x07"
         "after",
         "after"},
        {"hyperlink ended by ESC \\", "\x1b]8;;https://x.test\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"unterminated string runs to the end", "before\x1b]0;title", "before"},
        {"charset and two-byte escapes",
         "\x1b(Bx\x1b"
         "7y\x1b"
         "8",
         "xy"},
        {"C1 control sequence",
         "\xc2\x9b"
         "31mred\xc2\x9b"
         "0m",
         "red"},
        {"carriage return, bell, backspace, delete", "50%\r100%\x07\x08\x7f", "50%100%"},
        {"escape at the very end", "end\x1b", "end"},
        {"a byte that cannot continue a sequence stays", "\x1b[12\xe2\x9c\x93", "\xe2\x9c\x93"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutTerminalEscapes(c.line), c.expected);
    }
}

} // namespace
} // namespace tb
