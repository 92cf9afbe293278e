#pragma once

#include <string>
#include <string_view>

namespace tb {

// The text of a line as a terminal would show it, for a log: escape
// sequences (colours such as "\x1b[2m", cursor moves, window titles, the same
// sequences opened by their one-byte C1 forms) and the remaining control
// characters other than tab are removed. Every other byte stays as it is.
std::string withoutTerminalEscapes(std::string_view line);

} // namespace tb
