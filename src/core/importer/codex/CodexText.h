#pragma once

#include <string>
#include <string_view>

namespace tb {

// Text rules the Codex import applies to what the agent writes.
namespace CodexText {

// The bytes as UTF-8, each ill-formed sequence (its maximal subpart) replaced
// by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// Without white space and line breaks at either end (ASCII and the Unicode
// White_Space characters).
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);

// Without spaces and tabs at either end; line breaks stay.
std::string_view trimmedSpacesAndTabs(std::string_view text);

// Lower case by the Unicode default rules.
std::string lowercased(std::string_view text);

// The last component of a path, trailing separators ignored ("/a/b/" gives
// "b", "/" gives "/", "" gives "").
std::string_view lastPathComponent(std::string_view path);

} // namespace CodexText
} // namespace tb
