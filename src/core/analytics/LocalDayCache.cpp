/*
 * Answers startOfDay per UTC day. A day's first lookup asks the calendar for the day starts of its
 * first and last second and stores both. Later instants of that UTC day choose one by comparing
 * against the boundary. lastDay_ and last_ skip the hash lookup while instants stay on one UTC
 * day.
 */
#include "core/analytics/LocalDayCache.h"

namespace tb {

const LocalDayCache::Entry& LocalDayCache::entryFor(std::int64_t utcDay) {
    if (utcDay == lastDay_ && last_ != nullptr) {
        return *last_;
    }
    auto found = entries_.find(utcDay);
    if (found == entries_.end()) {
        const Instant first{std::chrono::seconds(utcDay * 86400)};
        const Instant final = first + std::chrono::seconds(86399);
        Entry entry;
        entry.early = calendar_.startOfDay(first);
        entry.late = calendar_.startOfDay(final);
        entry.boundary = entry.late;
        // Day starts are whole seconds, so the UTC day's second-by-second
        // range decides; two midnights in one UTC day cannot be cached.
        if (entry.late != entry.early &&
            calendar_.startOfDay(entry.late - std::chrono::seconds(1)) != entry.early) {
            entry.direct = true;
        }
        found = entries_.emplace(utcDay, entry).first;
    }
    lastDay_ = utcDay;
    // Pointers to elements of an unordered_map survive later inserts, so last_ stays valid.
    last_ = &found->second;
    return found->second;
}

Instant LocalDayCache::startOfDay(Instant time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    // Floor division, so -1 second lands in UTC day -1.
    const std::int64_t utcDay = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const Entry& entry = entryFor(utcDay);
    if (entry.direct) {
        return calendar_.startOfDay(time);
    }
    return time < entry.boundary ? entry.early : entry.late;
}

} // namespace tb
