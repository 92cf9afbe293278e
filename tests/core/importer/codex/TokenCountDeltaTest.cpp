/*
 * Unit-tests the static helpers RolloutParser applies to each token_count line, feeding them
 * hand-built wire structs rather than files. usageDelta turns cumulative snapshots into increments
 * while threading a previous total and a set of seen snapshots through calls. extractSamples turns
 * embedded rate-limit windows into sample drafts, classed by window length. extractPayloadModel
 * picks the model a payload names, by a fixed order of places to look.
 */
#include "core/importer/codex/RolloutParser.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tb {
namespace {

using Usage = TokenUsageWire;

// Builds a snapshot with only its two usage members set and everything else left at its default.
TokenCountInfo info(std::optional<Usage> total, std::optional<Usage> last = std::nullopt) {
    TokenCountInfo value;
    value.totalTokenUsage = total;
    value.lastTokenUsage = last;
    return value;
}

// Feeds snapshots through one running state and collects the increments.
std::vector<std::optional<Usage>> increments(const std::vector<TokenCountInfo>& snapshots,
                                             std::optional<Usage>* finalPrevious = nullptr) {
    // previous and seen persist across calls just as they do within one parsed file, so each
    // result depends on the snapshots before it.
    std::optional<Usage> previous;
    UsageSnapshotSet seen;
    std::vector<std::optional<Usage>> result;
    for (const auto& snapshot : snapshots) {
        result.push_back(RolloutParser::usageDelta(snapshot, previous, seen));
    }
    if (finalPrevious) {
        *finalPrevious = previous;
    }
    return result;
}

TEST(TokenCountDeltaTest, TurnsCumulativeTotalsIntoIncrements) {
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* name;
        std::vector<TokenCountInfo> snapshots;
        std::vector<std::optional<Usage>> expected;
    };
    // Usage fields run input, cached, output, reasoning, total. A snapshot with a non-empty last
    // usage yields that usage as it is; otherwise its total is diffed against the previous total.
    // When any field falls, as 100 to 40 input, the whole new total is the increment. A repeated
    // total, or a total-and-last pair already seen, yields nothing.
    const std::vector<Case> cases = {
        {"the worked example",
         {info(Usage{100, 20, 10, 0, 110}), info(Usage{150, 20, 30, 5, 180})},
         {Usage{100, 20, 10, 0, 110}, Usage{50, 0, 20, 5, 70}}},
        {"a repeated snapshot counts once",
         {info(Usage{100, 20, 10, 0, 110}), info(Usage{100, 20, 10, 0, 110})},
         {Usage{100, 20, 10, 0, 110}, none}},
        {"a pair met again after other totals gives nothing",
         {info(Usage{10, 0, 0, 0, 10}, Usage{10, 0, 0, 0, 10}),
          info(Usage{20, 0, 0, 0, 20}, Usage{10, 0, 0, 0, 10}),
          info(Usage{10, 0, 0, 0, 10}, Usage{10, 0, 0, 0, 10})},
         {Usage{10, 0, 0, 0, 10}, Usage{10, 0, 0, 0, 10}, none}},
        {"a decrease resets to the whole total",
         {info(Usage{100, 0, 10, 0, 110}), info(Usage{40, 0, 50, 0, 90})},
         {Usage{100, 0, 10, 0, 110}, Usage{40, 0, 50, 0, 90}}},
        {"a last usage is taken as it is",
         {info(Usage{100, 0, 0, 0, 100}, Usage{7, 0, 1, 0, 8})},
         {Usage{7, 0, 1, 0, 8}}},
        {"an empty last usage gives nothing but records the total",
         {info(Usage{100, 0, 0, 0, 100}, Usage{0, 0, 0, 0, 0}), info(Usage{130, 0, 0, 0, 130})},
         {none, Usage{30, 0, 0, 0, 30}}},
        {"only a last usage with a positive total alone", {info(none, Usage{0, 0, 0, 0, 50})}, {none}},
        {"only a last usage with a negative total",
         {info(none, Usage{0, 0, 0, 0, -1})},
         {Usage{0, 0, 0, 0, -1}}},
        {"a larger total count alone is empty",
         {info(Usage{10, 0, 0, 0, 10}), info(Usage{10, 0, 0, 0, 15})},
         {Usage{10, 0, 0, 0, 10}, none}},
        {"a difference beyond 64 bits is skipped, not wrapped",
         {info(Usage{-5, 0, 0, 0, 0}), info(Usage{std::numeric_limits<std::int64_t>::max(), 0, 0, 0, 1})},
         {Usage{-5, 0, 0, 0, 0}, none}},
    };
    // When only total_tokens grows, as 10 to 15, the increment is empty. A difference that does
    // not fit in 64 bits, such as the maximum minus -5, is dropped rather than wrapped.
    for (const auto& c : cases) {
        EXPECT_EQ(increments(c.snapshots), c.expected) << c.name;
    }
}

TEST(TokenCountDeltaTest, KeepsThePreviousTotalWhereTheRulesSay) {
    std::optional<Usage> previous;
    increments({info(Usage{10, 0, 0, 0, 10}), info(Usage{10, 0, 0, 0, 15})}, &previous);
    // The previous total still advances to the larger total even though no increment was reported
    // for it.
    EXPECT_EQ(previous, (Usage{10, 0, 0, 0, 15}));
    increments({info(Usage{10, 0, 0, 0, 10}, Usage{10, 0, 0, 0, 10}), info(Usage{20, 0, 0, 0, 20}),
                info(Usage{10, 0, 0, 0, 10}, Usage{10, 0, 0, 0, 10})},
               &previous);
    EXPECT_EQ(previous, (Usage{20, 0, 0, 0, 20})) << "a seen pair leaves the previous total alone";
}

// resets_at gets a default, so a window lacks it only when a test passes nullopt explicitly.
EmbeddedRateLimits::Window window(double used, std::optional<std::int64_t> minutes,
                                  std::optional<double> resetsAt = 1767225600.0) {
    return EmbeddedRateLimits::Window{used, minutes, resetsAt};
}

TEST(TokenCountDeltaTest, ClassifiesEmbeddedWindowsByTheirLength) {
    struct Case {
        const char* name;
        std::optional<EmbeddedRateLimits::Window> primary, secondary;
        std::vector<std::string> buckets;
    };
    // Windows are classed by length, whichever member holds them. 285 to 315 minutes (300 plus or
    // minus 5%) is primary, and 9576 to 10584 (10080 plus or minus 5%) is secondary. Other
    // lengths, a missing resets_at or length, and zero, negative or oversized lengths give no
    // sample.
    const std::vector<Case> cases = {
        {"five hours in the secondary member", std::nullopt, window(10, 300), {"primary"}},
        {"an hour", window(10, 60), std::nullopt, {}},
        {"a week", window(10, 10080), std::nullopt, {"secondary"}},
        {"primary band edges", window(1, 285), window(1, 315), {"primary", "primary"}},
        {"just outside the primary band", window(1, 284), window(1, 316), {}},
        {"weekly band edges", window(1, 9576), window(1, 10584), {"secondary", "secondary"}},
        {"just outside the weekly band", window(1, 9575), window(1, 10585), {}},
        {"no resets_at", window(1, 300, std::nullopt), std::nullopt, {}},
        {"no window_minutes", window(1, std::nullopt), std::nullopt, {}},
        {"zero and negative lengths", window(1, 0), window(1, -300), {}},
        {"a length beyond 64 bits", window(1, std::numeric_limits<std::int64_t>::max()), std::nullopt, {}},
        {"primary member first", window(1, 10080), window(1, 300), {"secondary", "primary"}},
    };
    for (const auto& c : cases) {
        EmbeddedRateLimits limits;
        limits.primary = c.primary;
        limits.secondary = c.secondary;
        std::vector<std::string> buckets;
        for (const auto& sample : RolloutParser::extractSamples(limits, "2026-01-01T00:00:00.000Z")) {
            buckets.push_back(sample.bucket);
        }
        EXPECT_EQ(buckets, c.buckets) << c.name;
    }
    // Absent rate limits give no samples at all.
    EXPECT_TRUE(RolloutParser::extractSamples(std::nullopt, "t").empty());
}

TEST(TokenCountDeltaTest, FillsEverySampleField) {
    EmbeddedRateLimits limits;
    limits.primary = window(104.5, 300, 1767225600.0);
    limits.secondary = window(30, 10080, 1767225600.0);
    limits.planType = "pro";
    limits.limitId = "ignored";
    limits.limitName = "codex";
    const auto samples = RolloutParser::extractSamples(limits, "2025-12-31T20:00:00.000Z");
    ASSERT_EQ(samples.size(), 2u);
    // windowDuration is the length in seconds, 300 minutes times 60 giving 18000 and 10080 giving
    // 604800. remainingPercent is 100 minus used, floored at 0, so 104.5 used gives 0 and 30 gives
    // 70. resets_at is rendered in the canonical time form, and limitId is not carried into the
    // sample.
    EXPECT_EQ(samples[0], (RateLimitSampleDraft{"primary", 18000.0, "2025-12-31T20:00:00.000Z", "pro",
                                                "codex", "2026-01-01T00:00:00.000Z", 104.5, 0.0}));
    EXPECT_EQ(samples[1].windowDuration, 604800.0);
    EXPECT_EQ(samples[1].remainingPercent, 70.0);
}

TEST(TokenCountDeltaTest, FindsTheModelOfATokenCount) {
    auto metadata = [](const char* model) {
        return JSONValue(JSONValue::Object{{"model", JSONValue(model)}});
    };
    struct Case {
        const char* name;
        TokenCountPayload payload;
        std::optional<std::string> expected;
    };
    // The order is info.model, then info.modelName, then info's metadata model, then the payload's
    // model, then the payload's metadata model. A whitespace-only or empty candidate is skipped,
    // while the chosen value is returned untrimmed.
    TokenCountInfo spacesThenMetadata;
    spacesThenMetadata.model = "  \t ";
    spacesThenMetadata.metadata = metadata("gpt-5.1-codex");
    TokenCountInfo named;
    named.model = " GPT-5 ";
    TokenCountInfo byName;
    byName.modelName = "o3\n";
    TokenCountInfo emptyMetadata;
    emptyMetadata.metadata = metadata("");
    // In the second case info's model wins over the payload's "other", and in the last but one a
    // metadata that is not an object yields nothing.
    const std::vector<Case> cases = {
        {"info metadata after a blank model",
         {spacesThenMetadata, std::nullopt, std::nullopt, std::nullopt},
         "gpt-5.1-codex"},
        {"info model untrimmed", {named, std::nullopt, "other", std::nullopt}, " GPT-5 "},
        {"a line break is not trimmed", {byName, std::nullopt, std::nullopt, std::nullopt}, "o3\n"},
        {"the payload's model",
         {emptyMetadata, std::nullopt, "payload-model", std::nullopt},
         "payload-model"},
        {"the payload's metadata without info",
         {std::nullopt, std::nullopt, std::nullopt, metadata("meta")},
         "meta"},
        {"a metadata that is no object",
         {std::nullopt, std::nullopt, std::nullopt, JSONValue("model")},
         std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractPayloadModel(c.payload), c.expected) << c.name;
    }
}

} // namespace
} // namespace tb
