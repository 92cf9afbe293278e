#include "core/l10n/Language.h"

#include <atomic>

namespace tb {

const char* code(Language language) {
    return language == Language::simplifiedChinese ? "zh-Hans" : "en";
}

std::optional<Language> languageFromCode(std::string_view code) {
    if (code == "en") {
        return Language::english;
    }
    if (code == "zh-Hans") {
        return Language::simplifiedChinese;
    }
    return std::nullopt;
}

namespace ActiveLanguage {
namespace {
// Lock-free: every text reads it once, from any thread, and no other state
// depends on it, so a single atomic access stands in for a lock.
std::atomic<Language> active{Language::english};
} // namespace

Language get() {
    return active.load();
}
void set(Language language) {
    active.store(language);
}
} // namespace ActiveLanguage

} // namespace tb
