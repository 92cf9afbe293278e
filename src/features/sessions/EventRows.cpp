/*
 * Turns one usage event into display texts: a table line, localized column titles, and the ordered
 * rows of its details popover. The popover rows are cache, hit rate, input, output, optional
 * reasoning, total and an inferred-model warning. The provider decides how input and cache relate:
 * "claude" counts them apart, while every other provider counts cache reads inside input. toneName
 * and detailKindName give the strings the views switch on.
 */
#include "features/sessions/EventRows.h"

#include "core/models/ISO8601.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/SessionsTexts.h"

#include <algorithm>

namespace tb {

std::string timestampShort(const std::string& timestamp) {
    // Falls back to the stored text when parsing or clockTime yields nothing.
    const auto time = clockTime(ISO8601::parse(timestamp));
    return time ? BrowsingFormat::dateWithSkeleton(*time, "jms") : timestamp;
}

EventRowTexts eventRowTexts(const SessionDetail::Event& event, std::string_view tokenLocale) {
    // Only the token count takes tokenLocale; time and cost use their own formatting.
    return {timestampShort(event.timestamp), event.modelId, event.modelInferred,
            BrowsingFormat::compactTokens(event.totalTokens, tokenLocale),
            BrowsingFormat::currencyUSD(event.valueUSD)};
}

EventColumnTitles eventColumnTitles() {
    return {SessionsTexts::columnTime(), SessionsTexts::columnModel(), SessionsTexts::columnTokens(),
            SessionsTexts::columnCost()};
}

std::optional<double> hitRate(const SessionDetail::Event& event) {
    // Claude example: input 100, cached 800, cache writes 50 + 50 give a denominator of 1000 and a
    // rate of 0.8. For another provider, input 1000 and cached 800 also give 0.8.
    const std::int64_t denominator = event.provider == "claude"
                                         ? event.inputTokens + event.cachedInputTokens +
                                               event.cacheCreation5mTokens + event.cacheCreation1hTokens
                                         : event.inputTokens;
    // A zero or negative denominator gives no rate, which avoids dividing by zero; the popover
    // then has no hit-rate row.
    if (denominator < 1) {
        return std::nullopt;
    }
    // Not clamped: a Codex event with more cache reads than input (a log that
    // counted them apart) shows the figure it computes, above 100 %.
    return static_cast<double>(event.cachedInputTokens) / static_cast<double>(denominator);
}

DetailTone hitRateTone(double rate) {
    // Examples: 0.95 is green, 0.9 green, 0.5 secondary, 0.39 orange.
    if (rate >= 0.9) {
        return DetailTone::green;
    }
    if (rate >= 0.4) {
        return DetailTone::secondary;
    }
    return DetailTone::orange;
}

std::vector<EventDetailRow> eventDetailRows(const SessionDetail::Event& event) {
    using Kind = EventDetailRow::Kind;
    const auto breakdown = [](std::string label, std::int64_t value, bool emphasized) {
        return EventDetailRow{Kind::breakdown, std::move(label), BrowsingFormat::groupedInteger(value),
                              emphasized, DetailTone::primary};
    };
    // Cache reads plus both cache writes, for every provider.
    const std::int64_t cache =
        event.cachedInputTokens + event.cacheCreation5mTokens + event.cacheCreation1hTokens;
    // Other providers include cache reads in input, so they are subtracted, with a floor of zero:
    // input 100 and cached 150 give 0.
    const std::int64_t input = event.provider == "claude"
                                   ? event.inputTokens
                                   : std::max<std::int64_t>(0, event.inputTokens - event.cachedInputTokens);
    std::vector<EventDetailRow> rows;
    rows.push_back(breakdown(SessionsTexts::popoverCache(), cache, false));
    if (const auto rate = hitRate(event)) {
        rows.push_back({Kind::hitRate, SessionsTexts::popoverHitRate(),
                        BrowsingFormat::percentOneDecimal(*rate), false, hitRateTone(*rate)});
    }
    rows.push_back(breakdown(SessionsTexts::popoverInput(), input, false));
    rows.push_back(breakdown(SessionsTexts::popoverOutput(), event.outputTokens, false));
    // The reasoning row appears only for at least one token.
    if (event.reasoningOutputTokens >= 1) {
        rows.push_back(breakdown(SessionsTexts::popoverReasoning(), event.reasoningOutputTokens, false));
    }
    // Divider rows carry an empty label and an empty value.
    rows.push_back({Kind::divider, {}, {}, false, DetailTone::primary});
    rows.push_back(breakdown(SessionsTexts::popoverTotal(), event.totalTokens, true));
    // The inferred-model warning sits below its own divider, after the total.
    if (event.modelInferred) {
        rows.push_back({Kind::divider, {}, {}, false, DetailTone::primary});
        rows.push_back(
            {Kind::warning, SessionsTexts::popoverInferredWarning(), {}, false, DetailTone::secondary});
    }
    return rows;
}

const char* toneName(DetailTone tone) {
    switch (tone) {
    case DetailTone::primary:
        return "primary";
    case DetailTone::secondary:
        return "secondary";
    case DetailTone::green:
        return "green";
    case DetailTone::orange:
        return "orange";
    }
    // Reached only for a value outside the enumerators.
    return "primary";
}

const char* detailKindName(EventDetailRow::Kind kind) {
    switch (kind) {
    case EventDetailRow::Kind::breakdown:
        return "breakdown";
    case EventDetailRow::Kind::hitRate:
        return "hitRate";
    case EventDetailRow::Kind::divider:
        return "divider";
    case EventDetailRow::Kind::warning:
        return "warning";
    }
    // Reached only for a value outside the enumerators.
    return "breakdown";
}

} // namespace tb
