#pragma once

#include "core/analytics/ReadModels.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The texts of one day in the History sidebar.
struct DayRowTexts {
    std::string date;
    std::string value;
    std::string tokens;
    std::string sessions;
    std::string events;
};
DayRowTexts dayRowTexts(const DaySummary& day, std::string_view tokenLocale);

// One model of a day's breakdown with its share of the day's dollars.
struct DayModelRow {
    std::string name;
    std::string value;
    double share = 0;
    std::string shareText;
    std::string tokens;
    std::string events;
};
// Each share is the model's dollars over the sum of the day's; when the sum is
// not positive every share is 0.
std::vector<DayModelRow> dayModelRows(const std::vector<ModelShare>& models, std::string_view tokenLocale);

// The session's start time of day, and " – " and its last update when that is
// more than a minute later. Empty when the start is not ISO 8601.
std::string sessionTimeRange(const std::string& started, const std::optional<std::string>& ended);

} // namespace tb
