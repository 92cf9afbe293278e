/*
 * Tests classifyPersisted, which places a stored Codex quota sample in the five-hour primary
 * window, the weekly secondary window, or neither. When the window start is known, the span from
 * start to reset decides. Without a start, the stored bucket, the time left before the reset and
 * pairing decide. Also covered are far-apart points, non-finite durations and the bucket texts.
 */
#include "core/models/CodexQuotaWindowClassifier.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;
using Bucket = CodexQuotaWindowBucket;

TEST(CodexQuotaWindowClassifierTest, ClassifiesStoredSamples) {
    struct Case {
        const char* name;
        Bucket stored;
        std::optional<std::chrono::seconds> windowStartBeforeReset;
        std::chrono::seconds sampleBeforeReset;
        bool paired;
        std::optional<Bucket> expected;
    };
    // The five-hour band is 17100–18900 s, which is 18000 ± 900 s. The weekly band is
    // 574560–635040 s, which is 604800 ± 30240 s. A start at or after the reset gives nullopt.
    // Without a start, a stored secondary stays secondary. A primary with more than 18300 s left
    // becomes secondary. At exactly 18300 s, or with the reset already passed, it stays primary
    // only when paired.
    const std::vector<Case> cases = {
        {"five-hour window overrides a stored secondary", Bucket::secondary, 18000s, 60s, false,
         Bucket::primary},
        {"weekly window overrides a stored primary", Bucket::primary, 604800s, 60s, true, Bucket::secondary},
        {"window start equal to the reset", Bucket::primary, 0s, 60s, true, std::nullopt},
        {"window start after the reset", Bucket::secondary, -18000s, 60s, true, std::nullopt},
        {"window of one hour", Bucket::primary, 3600s, 60s, true, std::nullopt},
        {"five-hour band lower end", Bucket::primary, 17100s, 60s, false, Bucket::primary},
        {"below the five-hour band", Bucket::primary, 17099s, 60s, false, std::nullopt},
        {"five-hour band upper end", Bucket::primary, 18900s, 60s, false, Bucket::primary},
        {"above the five-hour band", Bucket::primary, 18901s, 60s, false, std::nullopt},
        {"weekly band lower end", Bucket::primary, 574560s, 60s, false, Bucket::secondary},
        {"weekly band upper end", Bucket::primary, 635040s, 60s, false, Bucket::secondary},
        {"above the weekly band", Bucket::secondary, 635041s, 60s, false, std::nullopt},
        {"legacy secondary stays secondary", Bucket::secondary, std::nullopt, 60s, false, Bucket::secondary},
        {"legacy primary resetting beyond 5 h 5 min", Bucket::primary, std::nullopt, 18301s, false,
         Bucket::secondary},
        {"legacy primary at 5 h 5 min, paired", Bucket::primary, std::nullopt, 18300s, true, Bucket::primary},
        {"legacy primary at 5 h 5 min, alone", Bucket::primary, std::nullopt, 18300s, false, std::nullopt},
        {"legacy primary reset already passed, paired", Bucket::primary, std::nullopt, -60s, true,
         Bucket::primary},
    };
    // All times are offsets from this one reset point, so each case reads as seconds before the
    // reset.
    const auto resetAt = system_clock::time_point(1741064767s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<system_clock::time_point> windowStart;
        if (c.windowStartBeforeReset) {
            windowStart = resetAt - *c.windowStartBeforeReset;
        }
        EXPECT_EQ(CodexQuotaWindowClassifier::classifyPersisted(
                      c.stored, windowStart, resetAt - c.sampleBeforeReset, resetAt, c.paired),
                  c.expected);
    }
}

// Each point fits in system_clock, but their difference of 17.2 billion seconds does not fit as
// nanoseconds. The long span matches neither band, the reversed pair has its start after the
// reset, and the far-off legacy reset counts as secondary.
TEST(CodexQuotaWindowClassifierTest, PointsCenturiesApartDoNotOverflow) {
    // About 550 years apart: more than a 64-bit count of nanoseconds can hold.
    const auto early = system_clock::time_point(-8'000'000'000s);
    const auto late = system_clock::time_point(9'200'000'000s);
    EXPECT_EQ(CodexQuotaWindowClassifier::classifyPersisted(Bucket::primary, early, early, late, true),
              std::nullopt);
    EXPECT_EQ(CodexQuotaWindowClassifier::classifyPersisted(Bucket::primary, late, late, early, true),
              std::nullopt);
    EXPECT_EQ(
        CodexQuotaWindowClassifier::classifyPersisted(Bucket::primary, std::nullopt, early, late, false),
        Bucket::secondary);
}

// NaN and infinity match neither band.
TEST(CodexQuotaWindowClassifierTest, NonFiniteDurationsHaveNoRole) {
    EXPECT_EQ(CodexQuotaWindowClassifier::bucketForDuration(std::numeric_limits<double>::quiet_NaN()),
              std::nullopt);
    EXPECT_EQ(CodexQuotaWindowClassifier::bucketForDuration(std::numeric_limits<double>::infinity()),
              std::nullopt);
}

// The texts are the stored values, and parsing is case-sensitive. An empty string gives nullopt.
TEST(CodexQuotaWindowBucketTest, TextsAreTheStoredValues) {
    EXPECT_STREQ(text(Bucket::primary), "primary");
    EXPECT_STREQ(text(Bucket::secondary), "secondary");
    EXPECT_EQ(codexQuotaWindowBucketFromText("primary"), Bucket::primary);
    EXPECT_EQ(codexQuotaWindowBucketFromText("secondary"), Bucket::secondary);
    EXPECT_EQ(codexQuotaWindowBucketFromText("Primary"), std::nullopt);
    EXPECT_EQ(codexQuotaWindowBucketFromText(""), std::nullopt);
}

} // namespace
} // namespace tb
