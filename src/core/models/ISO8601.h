#pragma once

#include "core/models/WideInstant.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The program's one timestamp text form: the internet date-time, written in
// UTC with the letter Z. Stored times are compared as text by SQL, which is
// sound only for texts in this one form.
namespace ISO8601 {

// A stateless reader and writer of one variant of the form; safe to share
// between threads.
class Formatter {
public:
    constexpr explicit Formatter(bool withFractionalSeconds)
        : withFractionalSeconds_(withFractionalSeconds) {}

    // UTC with Z; the fractional variant always writes three digits of
    // milliseconds (a point in time is cut down to its millisecond). Takes
    // any system-clock time point; one outside the years 0001 to 9999 is
    // written as the nearest end of them.
    std::string format(WideInstant time) const;
    template <class Duration> std::string format(std::chrono::sys_time<Duration> time) const {
        return format(wideInstant(time));
    }

    // Strict: yyyy-MM-ddTHH:mm:ss, a fraction of one or more digits exactly
    // when this is the fractional variant, then Z or an offset ±HH:mm. T and Z
    // may be lower case. Impossible dates and times, a second 60 that is not
    // a leap second at the end of a UTC day, and instants outside the years
    // 0001 to 9999 (in UTC) give nothing. Digits past the microsecond are
    // only checked.
    std::optional<WideInstant> parse(std::string_view text) const;

private:
    bool withFractionalSeconds_;
};

// 2025-03-04T05:06:07.089Z. Every time the program takes from its own clock
// and stores is written with this.
inline constexpr Formatter fractional{true};
// 2025-03-04T05:06:07Z.
inline constexpr Formatter plain{false};

// The text with a fraction, else without one; anything else gives nothing.
// A caller that needs the system clock's time point converts through
// clockTime().
std::optional<WideInstant> parse(std::string_view text);

} // namespace ISO8601
} // namespace tb
