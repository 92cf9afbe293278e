/*
 * Tests read-model helpers that need no database: session display titles and sort labels under
 * each interface language, breakdown point ids, and the timestamp reader the aggregator applies to
 * stored text. Language-dependent checks switch the process-wide active language through
 * ActiveLanguageGuard, which restores the previous language when it goes out of scope so no test
 * leaks its language into the next.
 */
#include "core/analytics/ReadModels.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/SessionSort.h"
#include "core/l10n/Language.h"
#include "core/models/ISO8601.h"
#include "core/models/StoredTime.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

class ActiveLanguageGuard {
public:
    explicit ActiveLanguageGuard(Language language) : previous_(ActiveLanguage::get()) {
        ActiveLanguage::set(language);
    }
    // Restoring in the destructor brings the language back even when a failed ASSERT returns
    // early.
    ~ActiveLanguageGuard() { ActiveLanguage::set(previous_); }

private:
    Language previous_;
};

TEST(SessionRowTest, DisplayTitleTrimsAndFallsBack) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> project;
        std::string english;
        std::string chinese;
    };
    // The title is trimmed of Unicode whitespace, including U+3000 and U+00A0; a blank or missing
    // title falls back to the trimmed project name, and a blank or missing project to the
    // localized untitled label. cwd is never used as a fallback, as the third case shows.
    const std::vector<Case> cases = {
        {"  Fix the parser\n", "proj", "Fix the parser", "Fix the parser"},
        {" \n\t\u3000", "  tallybrook  ", "tallybrook", "tallybrook"},
        {std::nullopt, "\u00a0\n", "Untitled session", "未命名会话"},
        {std::nullopt, std::nullopt, "Untitled session", "未命名会话"},
    };
    for (const Case& c : cases) {
        SessionRow row;
        row.sessionId = "abc";
        row.cwd = "/home/me/work";
        row.title = c.title;
        row.projectName = c.project;
        {
            ActiveLanguageGuard language(Language::english);
            EXPECT_EQ(row.displayTitle(), c.english);
        }
        ActiveLanguageGuard language(Language::simplifiedChinese);
        EXPECT_EQ(row.displayTitle(), c.chinese);
    }
}

TEST(SessionSortTest, LabelsInBothLanguages) {
    {
        ActiveLanguageGuard language(Language::english);
        EXPECT_EQ(label(SessionSort::recent), "Most recent");
        EXPECT_EQ(label(SessionSort::value), "Highest value");
        EXPECT_EQ(label(SessionSort::tokens), "Most tokens");
    }
    ActiveLanguageGuard language(Language::simplifiedChinese);
    EXPECT_EQ(label(SessionSort::recent), "最近");
    EXPECT_EQ(label(SessionSort::value), "金额最高");
    EXPECT_EQ(label(SessionSort::tokens), "Token 最多");
    // Raw values match case-sensitively, so "Tokens" is refused.
    EXPECT_EQ(sessionSortFromRawValue("tokens"), SessionSort::tokens);
    EXPECT_EQ(sessionSortFromRawValue("Tokens"), std::nullopt);
}

TEST(DailyBreakdownPointTest, IdNamesProviderKeyAndReferenceSeconds) {
    DailyBreakdownPoint point;
    point.provider = "codex";
    point.key = "model-a";
    point.date = *ISO8601::parse("2025-01-01T05:00:00Z");
    // The id joins provider, key and the time in seconds from 2001-01-01T00:00:00Z with hyphens;
    // the second date is half a second before that instant, so its negative value adds a second
    // hyphen.
    EXPECT_EQ(point.id(), "codex-model-a-757400400.0");
    point.date = *ISO8601::parse("2000-12-31T23:59:59.500Z");
    EXPECT_EQ(point.id(), "codex-model-a--0.5");

    DailyBreakdownPoint other = point;
    other.provider = "claude";
    // Changing only the provider must change the id.
    EXPECT_NE(point.id(), other.id());
}

TEST(AggregatorTimestampTest, ReadsTheThreeFormsAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // Accepted: whole or fractional seconds with Z or a numeric offset, converted to UTC, and the
    // space form without a zone, read as UTC; second 60 rolls into the next minute. Refused: a
    // date alone, empty text, a leading space, an impossible date such as 2025-02-29, the space
    // form with a fraction, and month 13.
    const std::vector<Case> cases = {
        {"2025-03-01T09:30:00.250Z", "2025-03-01T09:30:00.250Z"},
        {"2025-03-01T09:30:00.25+05:30", "2025-03-01T04:00:00.250Z"},
        {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00.000Z"},
        {"2025-03-01T09:30:00-02:00", "2025-03-01T11:30:00.000Z"},
        {"2025-03-01 14:05:00", "2025-03-01T14:05:00.000Z"},
        {"2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z"},
        {"2016-12-31T23:59:60.000Z", "2017-01-01T00:00:00.000Z"},
        {"2025-03-01", std::nullopt},
        {"", std::nullopt},
        {" 2025-03-01T09:30:00.250Z", std::nullopt},
        {"2025-02-29T00:00:00.000Z", std::nullopt},
        {"2025-03-01 14:05:00.123", std::nullopt},
        {"2025-13-01T00:00:00.000Z", std::nullopt},
        // Readable, but counted only in the whole years the read models' clock holds.
        {"1678-01-01T00:00:00.000Z", "1678-01-01T00:00:00.000Z"},
        {"2261-12-31 23:59:59", "2261-12-31T23:59:59.000Z"},
        {"1677-12-31T23:59:59.999Z", std::nullopt},
        {"2262-01-01T00:00:00Z", std::nullopt},
        {"2262-04-11T23:47:16.854Z", std::nullopt},
        {"0001-01-01T00:00:00.000Z", std::nullopt},
        {"9999-12-31 23:59:59", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto time = Aggregator::parseTimestamp(c.text);
        ASSERT_EQ(time.has_value(), c.expected.has_value());
        if (time) {
            // Results are compared in the fractional Z format, so offsets must already be applied.
            EXPECT_EQ(ISO8601::fractional.format(*time), *c.expected);
        }
    }
}

// StoredTime::parse may refuse text, but whatever it accepts must equal the fractional ISO
// reader's result; parseTimestamp must equal the full reader followed by countableInstant for
// every text, including the lowercase, hour-24 and four-digit-fraction inputs.
TEST(AggregatorTimestampTest, FastPathAgreesWithTheFullReader) {
    const std::vector<std::string> texts = {
        "1970-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z", "2000-02-29T12:00:00.001Z",
        "2100-02-28T23:59:59.999Z", "2025-12-31T23:59:59.000Z", "0001-01-01T00:00:00.000Z",
        "2025-03-01t09:30:00.250z", "2025-03-01T24:00:00.000Z", "2025-03-01T09:30:00.2500",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto fast = StoredTime::parse(text);
        if (fast) {
            EXPECT_EQ(fast, ISO8601::fractional.parse(text));
        }
        EXPECT_EQ(Aggregator::parseTimestamp(text), Aggregator::countableInstant(ISO8601::parse(text)));
    }
}

} // namespace
} // namespace tb
