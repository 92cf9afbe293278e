#include "core/l10n/Language.h"

// Placeholder until the texts land.
namespace tb {
const char* code(Language language) { return language == Language::english ? "en" : "zh-Hans"; }
std::optional<Language> languageFromCode(std::string_view) { return std::nullopt; }
namespace ActiveLanguage {
Language get() { return Language::english; }
void set(Language) {}
} // namespace ActiveLanguage
} // namespace tb
