#pragma once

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
    // milliseconds (a point in time is cut down to its millisecond).
    std::string format(std::chrono::system_clock::time_point time) const;

    // Strict: yyyy-MM-ddTHH:mm:ss, a fraction of one or more digits exactly
    // when this is the fractional variant, then Z or an offset ±HH:mm. T and Z
    // may be lower case. Impossible dates and times, a second 60 that is not
    // a leap second at the end of a UTC day, and instants a point in time
    // cannot hold give nothing.
    std::optional<std::chrono::system_clock::time_point> parse(std::string_view text) const;

private:
    bool withFractionalSeconds_;
};

// 2025-03-04T05:06:07.089Z. Every time the program takes from its own clock
// and stores is written with this.
inline constexpr Formatter fractional{true};
// 2025-03-04T05:06:07Z.
inline constexpr Formatter plain{false};

// The text with a fraction, else without one; anything else gives nothing.
std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);

} // namespace ISO8601
} // namespace tb
