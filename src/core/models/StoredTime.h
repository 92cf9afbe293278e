#pragma once

#include "core/models/WideInstant.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The one form in which the program stores a point in time, and the civil
// calendar arithmetic behind it. Stored times are compared and grouped as
// text by SQL (a day is a prefix, ten minutes are the first 15 characters),
// which is sound only because every writer uses this form:
// "2025-03-01T09:30:00.250Z", UTC, milliseconds, always 24 characters.
namespace StoredTime {

using Instant = WideInstant;

inline constexpr std::size_t length = 24;

// The span the form writes: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z, in
// seconds since 1970.
inline constexpr std::int64_t earliestSecond = -62'135'596'800;
inline constexpr std::int64_t latestSecond = 253'402'300'799;

// SQL GLOB pattern (quoted) that a text in the stored form matches.
inline constexpr const char* sqlGlobPattern =
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9][0-9]Z'";

// Whether the text has the stored form's shape (digits where digits go, the
// separators in place); the date itself is not checked.
bool hasStoredShape(std::string_view text);

// The point in time of a text in the stored form; nothing for any other text
// or for an impossible date or time (a leap second is left to
// ISO8601::parse).
std::optional<Instant> parse(std::string_view text);

// The stored form of a point in time (cut down to its millisecond); one
// outside the form's span is written as the nearest end of it, so that every
// text is 24 characters and orders as its time.
std::string format(Instant time);
template <class Duration> std::string format(std::chrono::sys_time<Duration> time) {
    return format(wideInstant(time));
}

// Any time text the program has stored: the stored form read the fast way,
// else ISO 8601 with fractional seconds, else without, else the database's
// own "yyyy-MM-dd HH:mm:ss" read as UTC. Nothing for any other text (not
// trimmed) or for a time outside the form's span.
std::optional<Instant> read(std::string_view text);

// A time read from a log, in the stored form: one already in it byte for
// byte, any other ISO 8601 form rewritten into it, anything unreadable kept
// as written. `out` keeps its storage from call to call.
void assignNormalised(std::string_view text, std::string& out);
std::string normalised(std::string_view text);

// --- Civil dates: the proleptic Gregorian calendar ---------------------------

struct CivilDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;

    bool operator==(const CivilDate&) const = default;
};

bool isValid(CivilDate date);
unsigned daysInMonth(int year, unsigned month);
// Days since 1970-01-01, negative before it.
std::int64_t daysSinceEpoch(CivilDate date);
CivilDate dateOfDay(std::int64_t daysSinceEpoch);
CivilDate addingDays(CivilDate date, std::int64_t days);

} // namespace StoredTime
} // namespace tb
