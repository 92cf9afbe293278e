#pragma once

#include "core/analytics/Instant.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// A date on the Gregorian calendar, without a time of day.
struct LocalDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;

    bool operator==(const LocalDate&) const = default;
};

// The user's Gregorian calendar in the process's time zone (TZ, else the
// system's zone). Days and months are counted by calendar arithmetic on local
// dates, so a day on which daylight-saving time begins or ends is one day of
// 23 or 25 hours.
//
// current() takes the zone once; from then on only localtime_r reads it,
// which (unlike mktime) never re-reads TZ, so every figure of one read is
// counted in the same zone. Make one per read and share it within the read.
class LocalCalendar {
public:
    static LocalCalendar current();

    // The local date of an instant.
    LocalDate localDate(Instant time) const;

    // The first instant of the local day that holds `time`: normally its
    // midnight; the end of the gap when the clocks skip midnight; the first
    // midnight when they repeat it.
    Instant startOfDay(Instant time) const;

    // The first instant of a local date; nothing for an impossible date or a
    // date the zone skipped entirely.
    std::optional<Instant> startOfDate(LocalDate date) const;

    // The start of the day `days` calendar days after the local day of `time`.
    std::optional<Instant> addingDays(Instant time, long days) const;

    // The start of the month that holds `time`, and of the month `months`
    // months after it.
    std::optional<Instant> startOfMonth(Instant time) const;
    std::optional<Instant> addingMonths(Instant time, int months) const;

    // "yyyy-MM-dd" of the local date of `time`.
    std::string dayKey(Instant time) const;
    // The start of the day a key names; nothing when the text is not such a
    // key or names no date.
    std::optional<Instant> startOfDayKey(std::string_view key) const;

private:
    LocalCalendar() = default;

    // Local wall-clock seconds (as if UTC) of an instant.
    static std::time_t wallSeconds(std::time_t utc);
    static long offsetSeconds(std::time_t utc);
};

} // namespace tb
