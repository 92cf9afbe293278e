#include "core/analytics/AggregatorTimestamp.h"

#include "core/models/ISO8601.h"
#include "core/models/StoredTime.h"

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
    const StoredTime::CivilDate date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    if (!StoredTime::isValid(date) || hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    seconds = StoredTime::daysSinceEpoch(date) * 86400 + hour * 3600 + minute * 60 + second;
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

std::optional<Instant> parseTimestamp(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (auto time = StoredTime::parse(text)) {
        return time;
    }
    if (auto time = ISO8601::parse(text)) {
        return time;
    }
    return parseDatabaseForm(text);
}

} // namespace tb::Aggregator
