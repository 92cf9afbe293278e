/*
 * Turns one day's analytics read models into display strings for the History tab: the sidebar
 * row's texts, the model breakdown with each model's share of the day's dollars, and a session's
 * clock-time range. Each function only formats its inputs through BrowsingFormat, using the token
 * locale it is passed.
 */
#include "features/history/HistoryRows.h"

#include "core/l10n/L10n.h"
#include "core/models/ISO8601.h"
#include "features/sessions/BrowsingFormat.h"

namespace tb {

DayRowTexts dayRowTexts(const DaySummary& day, std::string_view tokenLocale) {
    return {BrowsingFormat::dateWithSkeleton(day.date, "EEEEEEMMMd"),
            BrowsingFormat::currencyUSD(day.valueUSD), BrowsingFormat::compactTokens(day.tokens, tokenLocale),
            std::to_string(day.sessionCount), std::to_string(day.eventCount)};
}

std::vector<DayModelRow> dayModelRows(const std::vector<ModelShare>& models, std::string_view tokenLocale) {
    // The total is the sum of the model rows, not the day summary's value; with models at $3 and
    // $1 the shares come out as 0.75 and 0.25.
    double total = 0;
    for (const auto& model : models) {
        total += model.valueUSD;
    }
    std::vector<DayModelRow> rows;
    rows.reserve(models.size());
    for (const auto& model : models) {
        // Shares of the day's own sum, so one model is always the whole day;
        // a day worth nothing (or less, after a refund-like negative price)
        // has no shares to show.
        const double share = total > 0 ? model.valueUSD / total : 0.0;
        rows.push_back({model.displayName, BrowsingFormat::currencyUSD(model.valueUSD), share,
                        BrowsingFormat::wholePercent(share),
                        BrowsingFormat::compactTokens(model.tokens, tokenLocale),
                        L10n::eventsCount(model.eventCount)});
    }
    return rows;
}

std::string sessionTimeRange(const std::string& started, const std::optional<std::string>& ended) {
    // An unparseable start gives an empty string, so an end is never shown alone.
    const auto start = clockTime(ISO8601::parse(started));
    if (!start) {
        return {};
    }
    std::string range = BrowsingFormat::dateWithSkeleton(*start, "jm");
    if (ended) {
        // Only a gap of more than 60 seconds adds the end: 10:00:00 to 10:01:00 shows just the
        // start, and an unparseable end also leaves just the start.
        if (const auto end = clockTime(ISO8601::parse(*ended));
            end && *end - *start > std::chrono::seconds(60)) {
            range += " \u2013 ";
            range += BrowsingFormat::dateWithSkeleton(*end, "jm");
        }
    }
    return range;
}

} // namespace tb
