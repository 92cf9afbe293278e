/*
 * Derives everything the Trends chart shows from a daily total series and from daily breakdowns by
 * provider and by model. windowPoints takes the last points for the chosen range. activeSeries
 * keeps the breakdown points on those days; in model mode it folds all but the eight biggest
 * models into an Other series. The selection, the legend and the bar sets are each rebuilt from
 * activeSeries on every call, so they always agree. The dollar helpers read the daily series
 * directly. The free functions give range lengths, axis spacing, labels and y-axis ticks.
 */
#include "features/dashboard/TrendSeries.h"

#include "core/analytics/UnicodeText.h"
#include "features/dashboard/DashboardTexts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace tb {

namespace {

// Compares case-folded text, so labels that differ only in case sort together; equal labels
// compare equal, and the stable sorts then keep their input order.
bool labelLess(const std::string& a, const std::string& b) {
    return UnicodeText::caseFolded(a) < UnicodeText::caseFolded(b);
}

// Lowers only ASCII letters; every other byte, including UTF-8 sequences, passes through
// unchanged.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::vector<DailyBreakdownPoint> collapseOther(const std::vector<DailyBreakdownPoint>& points,
                                               const std::string& label) {
    // Points are keyed by their exact date instant, so points merge only when their instants
    // match; the map also returns the result in date order.
    std::map<Instant, DailyBreakdownPoint> byDay;
    for (const auto& point : points) {
        auto [it, inserted] = byDay.try_emplace(point.date);
        auto& other = it->second;
        if (inserted) {
            other.date = point.date;
            other.provider = std::string(DashboardTheme::otherSeriesKey);
            other.key = std::string(DashboardTheme::otherSeriesKey);
            other.label = label;
        }
        other.tokens += point.tokens;
        other.valueUSD += point.valueUSD;
    }
    std::vector<DailyBreakdownPoint> result;
    for (auto& [day, other] : byDay) {
        // A day whose folded tokens and dollars are both zero or below gets no Other point.
        if (other.tokens > 0 || other.valueUSD > 0.0) {
            result.push_back(std::move(other));
        }
    }
    return result;
}

} // namespace

int days(TrendRange range) {
    switch (range) {
    case TrendRange::last7d:
        return 7;
    case TrendRange::last30d:
        return 30;
    case TrendRange::last90d:
        return 90;
    case TrendRange::lastYear:
        return 365;
    }
    // Reached only for a value outside the enum, and gives the same length as last30d.
    return 30;
}

int axisStrideDays(TrendRange range) {
    switch (range) {
    case TrendRange::last7d:
        return 1;
    case TrendRange::last30d:
        return 4;
    case TrendRange::last90d:
        return 14;
    case TrendRange::lastYear:
        return 45;
    }
    return 4;
}

std::string label(TrendRange range) {
    switch (range) {
    case TrendRange::last7d:
        return pickText("7d", "7 天");
    case TrendRange::last30d:
        return pickText("30d", "30 天");
    case TrendRange::last90d:
        return pickText("90d", "90 天");
    case TrendRange::lastYear:
        return pickText("1 year", "1 年");
    }
    return {};
}

std::string label(TrendStack stack) {
    return stack == TrendStack::model ? pickText("By model", "按模型") : pickText("By tool", "按工具");
}

std::vector<DailyBreakdownPoint>
TrendSeriesBuilder::collapsedModelSeries(const std::vector<DailyBreakdownPoint>& points, int topLimit,
                                         const std::string& otherLabel) {
    // A limit below 1 keeps no key, so every point folds into Other.
    if (topLimit < 1) {
        return collapseOther(points, otherLabel);
    }
    std::unordered_map<std::string, std::int64_t> sums;
    std::vector<std::string> keys;
    for (const auto& point : points) {
        // keys records each key in order of first appearance, so the stable sort below breaks ties
        // in input order.
        auto [it, inserted] = sums.try_emplace(point.key, 0);
        if (inserted) {
            keys.push_back(point.key);
        }
        it->second += point.tokens;
    }
    // Example: sums a = 10, b = 30 and c = 10 with topLimit 2 keep b and a; c ties with a but
    // appears later, so it goes to Other.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return sums[a] > sums[b]; });
    if (keys.size() > static_cast<std::size_t>(topLimit)) {
        keys.resize(static_cast<std::size_t>(topLimit));
    }
    const std::set<std::string> top(keys.begin(), keys.end());
    std::vector<DailyBreakdownPoint> kept;
    std::vector<DailyBreakdownPoint> rest;
    for (const auto& point : points) {
        (top.contains(point.key) ? kept : rest).push_back(point);
    }
    for (auto& other : collapseOther(rest, otherLabel)) {
        kept.push_back(std::move(other));
    }
    // Other points sort among the kept ones by their label, like any other model.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const DailyBreakdownPoint& a, const DailyBreakdownPoint& b) {
                         if (a.date != b.date) {
                             return a.date < b.date;
                         }
                         return labelLess(a.label, b.label);
                     });
    return kept;
}

std::optional<std::pair<Instant, Instant>> TrendChartDomain::domain(const std::vector<Instant>& dates,
                                                                    const LocalCalendar& calendar) {
    if (dates.empty()) {
        return std::nullopt;
    }
    // Example: with dates at day starts, 1 to 3 March gives [1 March 00:00, 4 March 00:00). The
    // result is empty when the calendar cannot add the day or when the first day starts after the
    // last.
    const Instant first = calendar.startOfDay(dates.front());
    const Instant lastStart = calendar.startOfDay(dates.back());
    const auto lastEnd = calendar.addingDays(dates.back(), 1);
    if (!lastEnd || first > lastStart) {
        return std::nullopt;
    }
    return std::pair{first, *lastEnd};
}

std::vector<DailyPoint> TrendsSection::windowPoints() const {
    // Counts points, not calendar days: with 400 points and the 90-day range, the last 90 points
    // come back.
    const auto n = static_cast<std::size_t>(days(range));
    if (dailyExtended.size() <= n) {
        return dailyExtended;
    }
    return {dailyExtended.end() - static_cast<std::ptrdiff_t>(n), dailyExtended.end()};
}

std::vector<DailyBreakdownPoint> TrendsSection::activeSeries(const LocalCalendar& calendar) const {
    // Holds the window's day starts; breakdown points are matched by day start, so any time within
    // a day matches.
    std::set<Instant> window;
    for (const auto& point : windowPoints()) {
        window.insert(calendar.startOfDay(point.date));
    }
    const auto& source = stackBy == TrendStack::model ? modelBreakdown : providerBreakdown;
    std::vector<DailyBreakdownPoint> kept;
    for (const auto& point : source) {
        if (window.contains(calendar.startOfDay(point.date))) {
            kept.push_back(point);
        }
    }
    if (stackBy == TrendStack::provider) {
        return kept;
    }
    // Model mode keeps the eight models with the most tokens in the window and folds the rest into
    // one Other series per day.
    return TrendSeriesBuilder::collapsedModelSeries(kept, 8, pickText("Other", "其他"));
}

std::pair<Instant, Instant> TrendsSection::xDomain(Instant now, const LocalCalendar& calendar) const {
    std::vector<Instant> dates;
    for (const auto& point : windowPoints()) {
        dates.push_back(point.date);
    }
    // With no points, the chart gets a zero-width domain at now.
    return TrendChartDomain::domain(dates, calendar).value_or(std::pair{now, now});
}

std::string TrendsSection::displayLabel(const DailyBreakdownPoint& point) const {
    if (stackBy == TrendStack::model) {
        return point.label;
    }
    // The two known provider names are matched without regard to ASCII case; any other key is
    // shown as it stands.
    const std::string lowered = lowerAscii(point.key);
    if (lowered == "codex") {
        return "Codex";
    }
    if (lowered == "claude") {
        return "Claude";
    }
    return point.key;
}

ThemeRgba TrendsSection::seriesColor(const std::string& key) const {
    return stackBy == TrendStack::model ? DashboardTheme::modelColor(key, otherGrey)
                                        : DashboardTheme::providerColor(key);
}

std::optional<TrendSelection> TrendsSection::selectedTrendSelection(const LocalCalendar& calendar) const {
    if (!selectedDay) {
        return std::nullopt;
    }
    const Instant day = calendar.startOfDay(*selectedDay);
    TrendSelection selection;
    selection.date = day;
    // Rebuilds the active series, so the rows follow the current range and stack mode; a day
    // outside the window has no rows and gives no selection.
    for (const auto& point : activeSeries(calendar)) {
        if (calendar.startOfDay(point.date) == day) {
            selection.rows.push_back({point.id(), displayLabel(point), seriesColor(point.key), point.tokens});
        }
    }
    if (selection.rows.empty()) {
        return std::nullopt;
    }
    // Largest first; equal token counts keep the active series' order within the day, which is by
    // label.
    std::stable_sort(
        selection.rows.begin(), selection.rows.end(),
        [](const TrendSelection::Row& a, const TrendSelection::Row& b) { return a.tokens > b.tokens; });
    for (const auto& row : selection.rows) {
        selection.totalTokens += row.tokens;
    }
    return selection;
}

std::vector<TrendLegendRow> TrendsSection::legendRows(const LocalCalendar& calendar) const {
    const auto series = activeSeries(calendar);
    std::int64_t sum = 0;
    std::vector<TrendLegendRow> rows;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& point : series) {
        sum += point.tokens;
        auto [it, inserted] = index.try_emplace(point.key, rows.size());
        if (inserted) {
            rows.push_back({point.key, displayLabel(point), seriesColor(point.key), 0, 0});
        }
        rows[it->second].tokens += point.tokens;
    }
    // The total counts every point and is taken before rows without tokens are dropped; below 1 it
    // is set to 1 so the division stays defined. Example: keys at 30 and 10 tokens get 0.75 and
    // 0.25.
    const double total = sum < 1 ? 1.0 : static_cast<double>(sum);
    std::erase_if(rows, [](const TrendLegendRow& row) { return row.tokens < 1; });
    for (auto& row : rows) {
        row.percent = static_cast<double>(row.tokens) / total;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TrendLegendRow& a, const TrendLegendRow& b) { return a.tokens > b.tokens; });
    return rows;
}

double TrendsSection::lastNDaysUSD(int n) const {
    const auto count = static_cast<std::ptrdiff_t>(dailyExtended.size());
    // Counts points from the end: a negative n sums nothing, and an n past the series length sums
    // all of it.
    const std::ptrdiff_t start = std::max<std::ptrdiff_t>(0, count - std::max(n, 0));
    double sum = 0.0;
    for (std::ptrdiff_t i = start; i < count; ++i) {
        sum += dailyExtended[static_cast<std::size_t>(i)].valueUSD;
    }
    return sum;
}

double TrendsSection::priorNDaysUSD(int n, int offsetDays) const {
    const auto count = static_cast<std::int64_t>(dailyExtended.size());
    // The span ends offsetDays points before the end. Example: 10 points, n 7 and offset 7 give
    // end 3 and start 0, so points 0 to 2 are summed. If nothing lies before the offset, or the
    // offset is negative, or n is 0 or below, the result is 0.
    const std::int64_t end = count - offsetDays;
    const std::int64_t start = std::max<std::int64_t>(0, end - n);
    if (end < 1 || end > count || start >= end) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::int64_t i = start; i < end; ++i) {
        sum += dailyExtended[static_cast<std::size_t>(i)].valueUSD;
    }
    return sum;
}

bool TrendsSection::hasContent() const {
    const auto points = windowPoints();
    return std::any_of(points.begin(), points.end(),
                       [](const DailyPoint& point) { return point.tokens != 0; });
}

double TrendsSection::todayUSD(Instant now, const LocalCalendar& calendar) const {
    if (dailyExtended.empty()) {
        return 0.0;
    }
    const auto& last = dailyExtended.back();
    // Compared by day start, so the last point counts as today at any time of day.
    return calendar.startOfDay(last.date) == calendar.startOfDay(now) ? last.valueUSD : 0.0;
}

std::vector<TrendBarSet> TrendsSection::barSets(const LocalCalendar& calendar) const {
    const auto points = windowPoints();
    // Maps each window day start to its slot in the values arrays; if two points share a day,
    // emplace keeps the first index.
    std::map<Instant, std::size_t> dayIndex;
    for (std::size_t i = 0; i < points.size(); ++i) {
        dayIndex.emplace(calendar.startOfDay(points[i].date), i);
    }
    std::vector<TrendBarSet> sets;
    std::vector<std::string> sortLabels;
    std::unordered_map<std::string, std::size_t> setIndex;
    for (const auto& point : activeSeries(calendar)) {
        const auto day = dayIndex.find(calendar.startOfDay(point.date));
        // Breakdown points on days outside the window have no slot and are skipped.
        if (day == dayIndex.end()) {
            continue;
        }
        auto [it, inserted] = setIndex.try_emplace(point.key, sets.size());
        if (inserted) {
            sets.push_back({point.key, displayLabel(point), seriesColor(point.key),
                            std::vector<std::int64_t>(points.size(), 0)});
            // The raw label, not the display label, sets the stacking order below.
            sortLabels.push_back(point.label);
        }
        // Points of one key on one day add up in that day's slot.
        sets[it->second].values[day->second] += point.tokens;
    }
    // The chart stacks sets in their order, the same on every day: the order
    // the series keeps within a day (by label), not the order in which keys
    // first appear in the range, which changes with the range.
    std::vector<std::size_t> order(sets.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return labelLess(sortLabels[a], sortLabels[b]); });
    std::vector<TrendBarSet> ordered;
    ordered.reserve(sets.size());
    for (std::size_t i : order) {
        ordered.push_back(std::move(sets[i]));
    }
    return ordered;
}

std::vector<double> niceAxisTicks(double maxValue) {
    // Zero, negative, NaN and infinite maxima get the default axis from 0 to 1.
    if (!(maxValue > 0) || !std::isfinite(maxValue)) {
        return {0, 1};
    }
    // Aims at four steps. Example: maxValue 900 gives rough 225 and magnitude 100; the first
    // factor that reaches 225 is 2.5, so the step is 250 and the ticks are 0, 250, 500, 750 and
    // 1000.
    const double rough = maxValue / 4.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude * 10;
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (magnitude * factor >= rough) {
            step = magnitude * factor;
            break;
        }
    }
    std::vector<double> ticks;
    // Stops at the first tick at or above maxValue, and after 12 ticks at most.
    for (double value = 0; ticks.size() < 12; value += step) {
        ticks.push_back(value);
        if (value >= maxValue) {
            break;
        }
    }
    return ticks;
}

} // namespace tb
