/*
 * Lays a daily token series out as a calendar grid of week columns and colours it. The constructor
 * first derives three quartile boundaries from the days that have tokens and gives each day a
 * level. It then puts blank cells before the first day so that day sits on its weekday row, pads
 * the last column to seven and cuts the cells into weeks. Last, it marks each column whose first
 * real day begins a new month. The palette maps a level to a fill for a dark or a light card.
 */
#include "features/dashboard/HeatmapModel.h"

#include "features/dashboard/DashboardFormat.h"
#include "features/dashboard/DashboardTexts.h"

#include <algorithm>
#include <cmath>

namespace tb {

int weekday(const LocalDate& date) {
    // Days since 1970-01-01 (a Thursday) by the civil-from-days inverse.
    const int y = date.year - (date.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = static_cast<int>(date.month) + (date.month > 2 ? -3 : 9);
    const int doy = (153 * mp + 2) / 5 + static_cast<int>(date.day) - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in a 400-year Gregorian cycle; subtracting 719468 makes
    // 1970-01-01 day 0.
    const long days = static_cast<long>(era) * 146097 + doe - 719468;
    const long thursdayBased = ((days % 7) + 7) % 7; // 0 = Thursday
    // Shifts the Thursday-based count into the 1 = Sunday numbering: day 0 gives (0 + 4) % 7 + 1 =
    // 5 (Thursday), day 1 gives 6 (Friday) and day 3 gives 1 (Sunday).
    return static_cast<int>((thursdayBased + 4) % 7) + 1;
}

std::array<double, 3> HeatmapModel::thresholds(const std::vector<double>& values) {
    std::vector<double> sorted;
    for (double value : values) {
        // Days at zero or below are left out so that empty days do not pull the quartiles down;
        // when every day is empty the boundaries are all 0.
        if (value > 0) {
            sorted.push_back(value);
        }
    }
    if (sorted.empty()) {
        return {0, 0, 0};
    }
    std::sort(sorted.begin(), sorted.end());
    const auto n = static_cast<double>(sorted.size());
    const auto percentile = [&](double p) {
        // Nearest rank, rounded from (n - 1) * p: positive values {1, 3, 5, 9} give indices
        // round(0.75) = 1, round(1.5) = 2 and round(2.25) = 2, so the boundaries are {3, 5, 5}.
        const double index = std::round((n - 1) * p);
        const auto i = static_cast<std::size_t>(std::clamp(index, 0.0, n - 1));
        return sorted[i];
    };
    return {percentile(0.25), percentile(0.5), percentile(0.75)};
}

int HeatmapModel::level(double value, const std::array<double, 3>& boundaries) {
    // The negated test also sends NaN to level 0.
    if (!(value > 0)) {
        return 0;
    }
    int level = 1;
    for (double boundary : boundaries) {
        // Only boundaries strictly below count: with {3, 5, 5} a value of 5 passes only 3 and gets
        // level 2, while 9 passes all three and gets 4.
        if (boundary < value) {
            ++level;
        }
    }
    return std::min(level, 4);
}

HeatmapModel::HeatmapModel(const std::vector<DailyPoint>& daily, const LocalCalendar& calendar,
                           int firstWeekday) {
    if (daily.empty()) {
        return;
    }
    std::vector<double> values;
    values.reserve(daily.size());
    for (const auto& point : daily) {
        values.push_back(static_cast<double>(point.tokens));
    }
    const auto boundaries = thresholds(values);

    std::vector<Cell> cells;
    // Blanks before the first day: a Wednesday (4) in a calendar that starts on Monday (2) gets (4
    // - 2 + 7) % 7 = 2 blank cells.
    const int leading = (weekday(calendar.localDate(daily.front().date)) - firstWeekday + 7) % 7;
    cells.resize(static_cast<std::size_t>(leading));
    for (const auto& point : daily) {
        cells.push_back({point, level(static_cast<double>(point.tokens), boundaries)});
    }
    while (cells.size() % 7 != 0) {
        cells.emplace_back();
    }
    for (std::size_t i = 0; i < cells.size(); i += 7) {
        std::array<Cell, 7> column;
        std::copy(cells.begin() + static_cast<std::ptrdiff_t>(i),
                  cells.begin() + static_cast<std::ptrdiff_t>(i + 7), column.begin());
        weeks.push_back(std::move(column));
    }

    const std::string locale = activeLanguageIsChinese() ? "zh-Hans" : "en_US";
    // Months run from 1 to 12, so starting at 0 always marks the first column that holds a day.
    unsigned lastMonth = 0;
    for (std::size_t column = 0; column < weeks.size(); ++column) {
        // A column takes the month of its first real day; a column of blanks gets no marker.
        const auto top = std::find_if(weeks[column].begin(), weeks[column].end(),
                                      [](const Cell& cell) { return cell.point.has_value(); });
        if (top == weeks[column].end()) {
            continue;
        }
        const LocalDate date = calendar.localDate(top->point->date);
        if (date.month != lastMonth) {
            monthMarkers.push_back({static_cast<int>(column), DashboardFormat::date(date, "MMM", locale)});
            lastMonth = date.month;
        }
    }
}

ThemeRgba HeatmapPalette::color(int level, ThemeRgba primary, bool dark) {
    const auto accent = [](double opacity) {
        ThemeRgba color = DashboardTheme::accentBlue;
        color.alpha = opacity;
        return color;
    };
    // Level 0 and anything below tint the given primary colour faintly; levels above 4 take the
    // default case of either switch.
    if (level <= 0) {
        primary.alpha = 0.045;
        return primary;
    }
    // On a light card the pale accent's steps all but vanish (1.1:1 apart):
    // the ramp deepens into darker blues instead, each level as far from the
    // one below as the dark ramp's are.
    if (!dark) {
        switch (level) {
        case 1:
            return accent(0.8);
        case 2:
            return {0.29, 0.565, 0.886, 0.8};
        case 3:
            return {0.16, 0.40, 0.75, 0.9};
        default:
            return {0.08, 0.25, 0.55, 1};
        }
    }
    switch (level) {
    case 1:
        return accent(0.22);
    case 2:
        return accent(0.45);
    case 3:
        return accent(0.75);
    default:
        return {0.72, 0.90, 1.0, 1};
    }
}

} // namespace tb
