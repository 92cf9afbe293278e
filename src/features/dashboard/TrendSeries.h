#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ReadModels.h"
#include "features/shared/ThemeColors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tb {

enum class TrendRange { last7d, last30d, last90d, lastYear };
inline constexpr std::array<TrendRange, 4> allTrendRanges{TrendRange::last7d, TrendRange::last30d,
                                                          TrendRange::last90d, TrendRange::lastYear};
int days(TrendRange range);
// The spacing of the x-axis marks in calendar days.
int axisStrideDays(TrendRange range);
// In the active language.
std::string label(TrendRange range);

enum class TrendStack { provider, model };
inline constexpr std::array<TrendStack, 2> allTrendStacks{TrendStack::provider, TrendStack::model};
std::string label(TrendStack stack);

// The chosen day of the chart.
struct TrendSelection {
    struct Row {
        std::string id;
        std::string label;
        ThemeRgba color;
        std::int64_t tokens = 0;
        bool operator==(const Row&) const = default;
    };
    Instant date;
    std::vector<Row> rows;
    std::int64_t totalTokens = 0;
    bool operator==(const TrendSelection&) const = default;
};

struct TrendLegendRow {
    std::string key;
    std::string label;
    ThemeRgba color;
    std::int64_t tokens = 0;
    // The share of the active series' tokens, 0 to 1.
    double percent = 0;
    bool operator==(const TrendLegendRow&) const = default;
};

namespace TrendSeriesBuilder {
// Keeps the `topLimit` keys with the most tokens over the points and folds
// the rest into one "__other__" point per day, ordered by day, then label.
std::vector<DailyBreakdownPoint> collapsedModelSeries(const std::vector<DailyBreakdownPoint>& points,
                                                      int topLimit, const std::string& otherLabel);
} // namespace TrendSeriesBuilder

namespace TrendChartDomain {
// From the start of the first element's day to the end of the last element's
// day; nothing for an empty list or ends out of order.
std::optional<std::pair<Instant, Instant>> domain(const std::vector<Instant>& dates,
                                                  const LocalCalendar& calendar);
} // namespace TrendChartDomain

// One bar set of the chart: a key's tokens for each day of the range.
struct TrendBarSet {
    std::string key;
    std::string label;
    ThemeRgba color;
    std::vector<std::int64_t> values;
    bool operator==(const TrendBarSet&) const = default;
};

// The Trends card: its inputs, its view state and everything derived from
// them, recomputed on each call.
struct TrendsSection {
    std::vector<DailyPoint> dailyExtended;
    std::vector<DailyBreakdownPoint> providerBreakdown;
    std::vector<DailyBreakdownPoint> modelBreakdown;
    TrendRange range = TrendRange::last30d;
    TrendStack stackBy = TrendStack::provider;
    std::optional<Instant> selectedDay;
    // The appearance's grey of the Other series.
    ThemeRgba otherGrey{0.5, 0.5, 0.5, 0.62};

    // The last `days` points of the daily series (all when fewer).
    std::vector<DailyPoint> windowPoints() const;
    std::vector<DailyBreakdownPoint> activeSeries(const LocalCalendar& calendar) const;
    std::pair<Instant, Instant> xDomain(Instant now, const LocalCalendar& calendar) const;
    std::optional<TrendSelection> selectedTrendSelection(const LocalCalendar& calendar) const;
    std::vector<TrendLegendRow> legendRows(const LocalCalendar& calendar) const;
    double lastNDaysUSD(int n) const;
    double priorNDaysUSD(int n, int offsetDays) const;
    std::string displayLabel(const DailyBreakdownPoint& point) const;
    ThemeRgba seriesColor(const std::string& key) const;

    // False when the window has no point with tokens: the card shows "No data yet".
    bool hasContent() const;
    // The dollars of the point dated today; 0 when the series does not reach
    // today (a window left open past midnight before the next refresh).
    double todayUSD(Instant now, const LocalCalendar& calendar) const;
    // One set per key in the order the active series first names it, with a
    // value for each point of the window.
    std::vector<TrendBarSet> barSets(const LocalCalendar& calendar) const;
};

// Round y-axis marks from 0 up to at least `maxValue`: 0 and four or five
// steps of 1, 2, 2.5 or 5 times a power of ten.
std::vector<double> niceAxisTicks(double maxValue);

} // namespace tb
