#pragma once

#include "core/analytics/LocalCalendar.h"
#include "core/analytics/ReadModels.h"

#include <cstdint>
#include <map>
#include <vector>

namespace tb {

// The last `months` local months up to the one holding `now`, oldest first,
// each with the sums gathered for it (zero when it has none). `Sums` holds
// `value`, `tokens` and a set of `sessions`.
template <class Sums>
std::vector<MonthlyPoint> monthlyPoints(const std::map<Instant, Sums>& sums, int months, Instant now,
                                        const LocalCalendar& calendar) {
    std::vector<MonthlyPoint> points;
    const Instant thisMonth = calendar.startOfMonth(now).value_or(now);
    for (int offset = -(months - 1); offset <= 0; ++offset) {
        const auto start = calendar.addingMonths(thisMonth, offset);
        if (!start) {
            continue;
        }
        MonthlyPoint point{*start, 0, 0, 0};
        if (const auto month = sums.find(*start); month != sums.end()) {
            point.valueUSD = month->second.value;
            point.tokens = month->second.tokens;
            point.sessionCount = static_cast<std::int64_t>(month->second.sessions.size());
        }
        points.push_back(point);
    }
    return points;
}

} // namespace tb
