#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The two interface languages, identified by their codes.
enum class Language { english, simplifiedChinese };

// "en" or "zh-Hans".
const char* code(Language language);
// The language of a code; any other text gives nothing.
std::optional<Language> languageFromCode(std::string_view code);

// The process-wide active language that every text lookup reads; English
// until a language is chosen or a stored choice is loaded. Any thread.
namespace ActiveLanguage {
Language get();
void set(Language language);
} // namespace ActiveLanguage

} // namespace tb
