/*
 * Implements LocalCalendar on localtime_r and StoredTime's civil-date arithmetic. Dates move by
 * arithmetic on year, month and day. Going back from a date to an instant reads its midnight as
 * UTC "wall" seconds, then searches for the UTC instant whose local wall time equals it, using the
 * zone offsets near that time. Most methods go through localDate and startOfDate.
 */
#include "core/analytics/LocalCalendar.h"

#include "core/models/StoredTime.h"

#include <algorithm>
#include <cstdio>

namespace tb {

namespace {

constexpr std::time_t secondsPerDay = 86400;

StoredTime::CivilDate civil(LocalDate date) {
    return {date.year, date.month, date.day};
}

// The date's midnight read as if it were UTC; 1970-01-02 gives 86400.
std::time_t wallMidnight(LocalDate date) {
    return static_cast<std::time_t>(StoredTime::daysSinceEpoch(civil(date))) * secondsPerDay;
}

bool isValid(LocalDate date) {
    return StoredTime::isValid(civil(date));
}

LocalDate shiftedDate(LocalDate date, long days) {
    const StoredTime::CivilDate shifted = StoredTime::addingDays(civil(date), days);
    return {shifted.year, shifted.month, shifted.day};
}

Instant fromSeconds(std::time_t seconds) {
    return std::chrono::system_clock::from_time_t(seconds);
}

// Rounds toward negative infinity, so half a second before the epoch gives -1, not 0.
std::time_t floorSeconds(Instant time) {
    return static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
}

} // namespace

LocalCalendar LocalCalendar::current() {
    // Reads the zone once, before any localtime_r call made through this calendar.
    tzset();
    return LocalCalendar();
}

long LocalCalendar::offsetSeconds(std::time_t utc) {
    std::tm local{};
    localtime_r(&utc, &local);
    // tm_gmtoff is seconds east of UTC, 3600 for UTC+1, so wallSeconds adds it to UTC.
    return local.tm_gmtoff;
}

std::time_t LocalCalendar::wallSeconds(std::time_t utc) {
    return utc + offsetSeconds(utc);
}

LocalDate LocalCalendar::localDate(Instant time) const {
    const std::time_t utc = floorSeconds(time);
    std::tm local{};
    localtime_r(&utc, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    return {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday)};
}

std::optional<Instant> LocalCalendar::startOfDate(LocalDate date) const {
    // An impossible date such as month 13 returns nothing before any zone lookup.
    if (!isValid(date)) {
        return std::nullopt;
    }
    const std::time_t wall = wallMidnight(date);
    // The true instant lies within a day of the wall time read as UTC, so the
    // offsets a day either side cover both sides of any transition near it.
    const long before = offsetSeconds(wall - secondsPerDay);
    const long after = offsetSeconds(wall + secondsPerDay);
    std::optional<std::time_t> start;
    // Each candidate assumes one offset; with +7200 the candidate is wall minus 7200. It counts
    // only if it maps back exactly to local midnight, and the earliest one wins, so a repeated
    // midnight gives its first occurrence.
    for (const long offset : {before, after, offsetSeconds(wall)}) {
        const std::time_t candidate = wall - offset;
        if (wallSeconds(candidate) == wall && (!start || candidate < *start)) {
            start = candidate;
        }
    }
    // Only reached when no offset lands on midnight.
    if (!start) {
        // Midnight does not exist: the day begins where the clocks jump.
        std::time_t low = wall - std::max(before, after);
        std::time_t high = wall - std::min(before, after);
        // The jump must lie between the two candidates: low still reads before midnight and high
        // at or after it. Otherwise no start is found.
        if (wallSeconds(low) >= wall || wallSeconds(high) < wall) {
            return std::nullopt;
        }
        // Binary search keeps wallSeconds(low) below wall and wallSeconds(high) at or above it, so
        // it ends on the first second at or past midnight.
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (wallSeconds(middle) >= wall ? high : low) = middle;
        }
        start = high;
    }
    const Instant result = fromSeconds(*start);
    // Rejects a start whose local date is another date, as for a date the zone skipped.
    if (localDate(result) != date) {
        return std::nullopt;
    }
    return result;
}

Instant LocalCalendar::startOfDay(Instant time) const {
    const LocalDate date = localDate(time);
    if (auto start = startOfDate(date)) {
        return *start;
    }
    // When the date has no start, the instant itself is returned.
    return time;
}

std::optional<Instant> LocalCalendar::addingDays(Instant time, long days) const {
    return startOfDate(shiftedDate(localDate(time), days));
}

std::optional<Instant> LocalCalendar::startOfMonth(Instant time) const {
    const LocalDate date = localDate(time);
    return startOfDate({date.year, date.month, 1});
}

std::optional<Instant> LocalCalendar::addingMonths(Instant time, int months) const {
    const LocalDate date = localDate(time);
    // Counts months from year 0. For 2024-11 plus 3: index = 24288 + 10 + 3 = 24301, giving year
    // 2025 and month 2. A negative index rounds the year down, so -1 gives year -1, month 12.
    const long index = static_cast<long>(date.year) * 12 + static_cast<long>(date.month) - 1 + months;
    const long year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const long month = index - year * 12 + 1;
    return startOfDate({static_cast<int>(year), static_cast<unsigned>(month), 1});
}

std::string LocalCalendar::dayKey(Instant time) const {
    const LocalDate date = localDate(time);
    char buffer[32];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", date.year, date.month, date.day);
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<Instant> LocalCalendar::startOfDayKey(std::string_view key) const {
    // Only the shape and digits are checked here. Ranges are left to startOfDate, so "2024-02-30"
    // parses but returns nothing.
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') {
        return std::nullopt;
    }
    int fields[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (std::size_t i = 0; i < lengths[f]; ++i) {
            const char c = key[starts[f] + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            fields[f] = fields[f] * 10 + (c - '0');
        }
    }
    return startOfDate({fields[0], static_cast<unsigned>(fields[1]), static_cast<unsigned>(fields[2])});
}

} // namespace tb
