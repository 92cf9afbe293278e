/*
 * Checks the mapping between languages and their codes, and the active-language setting.
 */
#include "core/l10n/Language.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(LanguageTest, CodesRoundTripAndNothingElseIsALanguage) {
    for (Language language : {Language::english, Language::simplifiedChinese}) {
        EXPECT_EQ(languageFromCode(code(language)), language);
    }
    EXPECT_STREQ(code(Language::english), "en");
    EXPECT_STREQ(code(Language::simplifiedChinese), "zh-Hans");
    // Matching is exact and case-sensitive: a bare "zh", a region-tagged "en-US" or a lower-case
    // "zh-hans" yields no language.
    for (const char* other : {"", "fr", "zh", "EN", "zh-hans", "zh-Hant", "en-US"}) {
        EXPECT_EQ(languageFromCode(other), std::nullopt) << other;
    }
}

TEST(LanguageTest, ActiveLanguageStartsEnglishAndFollowsSet) {
    // Holds only if every earlier test in the process put English back, as the L10n fixture's
    // TearDown does.
    EXPECT_EQ(ActiveLanguage::get(), Language::english);
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(ActiveLanguage::get(), Language::simplifiedChinese);
    ActiveLanguage::set(Language::english);
    EXPECT_EQ(ActiveLanguage::get(), Language::english);
}

} // namespace
} // namespace tb
