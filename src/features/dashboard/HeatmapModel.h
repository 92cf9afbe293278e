#pragma once

#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ReadModels.h"
#include "features/shared/ThemeColors.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// A daily series laid out as a calendar grid: seven days to a column, one
// column per week, each day at one of five levels relative to the quartiles
// of the series' active days.
struct HeatmapModel {
    struct Cell {
        // Absent for the blanks that fill out the first and the last column.
        std::optional<DailyPoint> point;
        int level = 0;
        bool operator==(const Cell&) const = default;
    };
    struct MonthMarker {
        int column = 0;
        std::string label;
        bool operator==(const MonthMarker&) const = default;
    };

    // Oldest week first; row 0 is the calendar's first weekday.
    std::vector<std::array<Cell, 7>> weeks;
    std::vector<MonthMarker> monthMarkers;

    // `firstWeekday` as calendars number weekdays: 1 is Sunday, 2 Monday, …
    // 7 Saturday. Month names are in the active language.
    HeatmapModel(const std::vector<DailyPoint>& daily, const LocalCalendar& calendar, int firstWeekday);

    // The three level boundaries: the 25th, 50th and 75th percentiles of the
    // values above 0, each the nearest element (no interpolation).
    static std::array<double, 3> thresholds(const std::vector<double>& values);
    // 0 for 0 or less, else 1 plus the boundaries strictly below, at most 4.
    static int level(double value, const std::array<double, 3>& boundaries);
};

// 1 (Sunday) to 7 (Saturday) of a date.
int weekday(const LocalDate& date);

namespace HeatmapPalette {
// The fill of a level; level 0 is the primary label colour (`primary`) at 0.045.
// On a dark card levels 1 to 3 are the accent blue ever less transparent and
// level 4 a pale blue, each lighter than the one below. On a light card
// lighter is fainter, so there the ramp darkens instead: the accent blue at
// 0.45, 0.8 and opaque, then a deeper blue, so that every level is darker
// than the one below and level 1 stands apart from an empty day.
ThemeRgba color(int level, ThemeRgba primary, bool dark);
} // namespace HeatmapPalette

namespace HeatmapGeometry {
inline constexpr double cell = 13;
inline constexpr double gap = 4;
inline constexpr double tooltipMargin = 4;
} // namespace HeatmapGeometry

} // namespace tb
