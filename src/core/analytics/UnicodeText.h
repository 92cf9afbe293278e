#pragma once

#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace tb::UnicodeText {

// The text without Unicode white space and line breaks at either end.
std::string_view trimmed(std::string_view text);
// True when nothing but white space and line breaks remains.
bool isBlank(std::string_view text);

// Full Unicode case folding (ICU default rules), so that "Über", "ÜBER" and
// "über" fold alike and "Straße" folds like "STRASSE". Ill-formed UTF-8 is
// read with U+FFFD in place of the bad bytes.
std::string caseFolded(std::string_view text);

// The SQL name of the folding function that registerCaseFold installs.
inline constexpr const char* caseFoldFunctionName = "tb_casefold";

// Installs tb_casefold(X) on a connection: NULL for NULL, else the folded
// text of X. SQLite's own LOWER and LIKE fold ASCII letters only. Meant to be
// called by each read that needs it: a connection that has it keeps it.
void registerCaseFold(SQLite::Database& db);

} // namespace tb::UnicodeText
