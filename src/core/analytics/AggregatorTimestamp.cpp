/*
 * Turns stored times into clock instants only within the years 1678 to 2261, giving nothing for a
 * time that is missing, unreadable or out of range.
 */
#include "core/analytics/AggregatorTimestamp.h"

#include "core/models/StoredTime.h"

namespace tb::Aggregator {

std::optional<Instant> countableInstant(std::optional<WideInstant> time) {
    using namespace std::chrono;
    static constexpr WideInstant earliest{sys_days(year(1678) / January / 1)};
    static constexpr WideInstant end{sys_days(year(2262) / January / 1)};
    // The start is inclusive and the end exclusive, so midnight on 1 January 2262 is already
    // rejected.
    if (!time || *time < earliest || *time >= end) {
        return std::nullopt;
    }
    return clockTime(*time);
}

std::optional<Instant> parseTimestamp(std::string_view text) {
    return countableInstant(StoredTime::read(text));
}

} // namespace tb::Aggregator
