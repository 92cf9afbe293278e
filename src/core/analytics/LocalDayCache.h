#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/LocalCalendar.h"

#include <cstdint>
#include <unordered_map>

namespace tb {

// Start-of-day lookups for many instants, memoised per UTC day: a UTC day
// holds at most one local midnight in every zone, so two calendar calls per
// UTC day answer every instant in it. For the loops that bucket a large
// number of events by local day; one per read, never shared between threads.
class LocalDayCache {
public:
    explicit LocalDayCache(const LocalCalendar& calendar) : calendar_(calendar) {}

    Instant startOfDay(Instant time);

    const LocalCalendar& calendar() const { return calendar_; }

private:
    struct Entry {
        Instant early;    // the day of the UTC day's first instant
        Instant boundary; // the local midnight inside the UTC day, if any
        Instant late;     // the day of instants at or after the boundary
        bool direct = false;
    };

    const Entry& entryFor(std::int64_t utcDay);

    const LocalCalendar& calendar_;
    std::unordered_map<std::int64_t, Entry> entries_;
    std::int64_t lastDay_ = INT64_MIN;
    const Entry* last_ = nullptr;
};

} // namespace tb
