#include "core/analytics/AggregatorTimestamp.h"

#include "core/models/ISO8601.h"

#include <cstdint>

namespace tb::Aggregator {

namespace {

bool digitsAt(std::string_view text, std::size_t position, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t daysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) {
        return 29;
    }
    return lengths[month - 1];
}

// yyyy-MM-dd?HH:mm:ss at the start of the text, with the separator given.
bool readDateTime(std::string_view text, char separator, std::int64_t& seconds) {
    if (text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':' || text[16] != ':') {
        return false;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) || !digitsAt(text, 17, 2, second)) {
        return false;
    }
    // A leap second is left to the full reader.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return false;
    }
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Well inside what a point in time holds in nanoseconds; texts near the
    // edges are left to the full reader.
    return seconds > -9'000'000'000 && seconds < 9'000'000'000;
}

std::optional<Instant> parseDatabaseForm(std::string_view text) {
    std::int64_t seconds = 0;
    // Only this shape is read; an instant outside the clock's range is not.
    if (text.size() != 19 || !readDateTime(text, ' ', seconds)) {
        return std::nullopt;
    }
    return Instant(std::chrono::seconds(seconds));
}

} // namespace

std::optional<Instant> parseCanonicalTimestamp(std::string_view text) {
    std::int64_t seconds = 0;
    int milliseconds = 0;
    if (text.size() != 24 || text[19] != '.' || text[23] != 'Z' || !readDateTime(text, 'T', seconds) ||
        !digitsAt(text, 20, 3, milliseconds)) {
        return std::nullopt;
    }
    return Instant(std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds));
}

std::optional<Instant> parseTimestamp(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (auto time = parseCanonicalTimestamp(text)) {
        return time;
    }
    if (auto time = ISO8601::parse(text)) {
        return time;
    }
    return parseDatabaseForm(text);
}

} // namespace tb::Aggregator
