/*
 * Reads and writes the 24-character stored time form and holds the proleptic Gregorian arithmetic
 * both directions rest on. `parse` checks the shape first and then reads fixed-position digits.
 * `format` clamps to the form's span and fills a preset buffer. `read` falls back from the stored
 * form to ISO 8601 and then to the database's space-separated form, while `assignNormalised`
 * rewrites other ISO 8601 texts into the stored form. `daysSinceEpoch` and `dateOfDay` are
 * inverses linking civil dates and day counts.
 */
#include "core/models/StoredTime.h"

#include "core/models/ISO8601.h"

#include <algorithm>

namespace tb::StoredTime {

namespace {

// Each 'd' marks a digit position and every other character must match literally; its 24
// characters equal `length`.
constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.dddZ";

// The caller must keep position + count within the text. On false, `value` holds the digits read
// so far.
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

// "yyyy-MM-dd HH:mm:ss", as UTC.
std::optional<Instant> readDatabaseForm(std::string_view text) {
    // The exact length of 19 keeps every `digitsAt` read below inside the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) || !digitsAt(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The database never writes a leap second.
    const CivilDate date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    // Four digits cap the year at 9999 and `year < 1` rejects 0000, so the result stays within the
    // stored span.
    if (year < 1 || !isValid(date) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // "1970-01-02 00:00:01" gives 1 × 86400 + 1 = 86401 s.
    return Instant(std::chrono::seconds(daysSinceEpoch(date) * 86400 + hour * 3600 + minute * 60 + second));
}

} // namespace

bool hasStoredShape(std::string_view text) {
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // For "2025-03-01T09:30:00.250Z", position 10 must be 'T' and position 20 must be a digit.
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

std::optional<Instant> parse(std::string_view text) {
    if (!hasStoredShape(text)) {
        return std::nullopt;
    }
    // The return values are ignored because `hasStoredShape` has already proved each field is all
    // digits.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
    digitsAt(text, 0, 4, year);
    digitsAt(text, 5, 2, month);
    digitsAt(text, 8, 2, day);
    digitsAt(text, 11, 2, hour);
    digitsAt(text, 14, 2, minute);
    digitsAt(text, 17, 2, second);
    digitsAt(text, 20, 3, milliseconds);
    const CivilDate date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    // A second of 60 fails here; `read` then hands leap seconds to `ISO8601::parse`.
    if (year < 1 || !isValid(date) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds = daysSinceEpoch(date) * 86400 + hour * 3600 + minute * 60 + second;
    return Instant(std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds));
}

std::string format(Instant time) {
    // The upper bound includes the last millisecond of 9999-12-31T23:59:59.
    constexpr std::int64_t earliest = earliestSecond * 1000;
    constexpr std::int64_t latest = latestSecond * 1000 + 999;
    const auto milliseconds = std::clamp<std::int64_t>(
        std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count(), earliest, latest);
    // Division truncates toward zero, so a time before 1970 is floored by hand: −1 ms gives days 0
    // and rest −1, which becomes days −1 and rest 86 399 999, i.e. 1969-12-31T23:59:59.999.
    std::int64_t days = milliseconds / 86'400'000;
    std::int64_t rest = milliseconds % 86'400'000;
    if (rest < 0) {
        rest += 86'400'000;
        days -= 1;
    }
    const CivilDate date = dateOfDay(days);
    // The clamp keeps the year within 1 ... 9999: every field has its fixed
    // width, written digit by digit (a formatted print costs some forty
    // times as much, and every imported line's time passes through here).
    std::string text(shape.size(), '0');
    // Writes right to left, so `value` must be non-negative and fit `width` digits, which the
    // clamp guarantees.
    const auto put = [&text](std::size_t position, std::size_t width, std::int64_t value) {
        for (std::size_t i = position + width; i-- > position;) {
            text[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, 4, date.year);
    text[4] = '-';
    put(5, 2, date.month);
    text[7] = '-';
    put(8, 2, date.day);
    text[10] = 'T';
    put(11, 2, rest / 3'600'000);
    text[13] = ':';
    put(14, 2, rest / 60'000 % 60);
    text[16] = ':';
    put(17, 2, rest / 1000 % 60);
    text[19] = '.';
    put(20, 3, rest % 1000);
    text[23] = 'Z';
    return text;
}

std::optional<Instant> read(std::string_view text) {
    // The fast fixed-position read comes first because most stored texts are already in this form.
    if (auto time = parse(text)) {
        return time;
    }
    if (auto time = ISO8601::parse(text)) {
        return time;
    }
    return readDatabaseForm(text);
}

void assignNormalised(std::string_view text, std::string& out) {
    // A text already in stored form is kept byte for byte, and one neither parser reads is kept as
    // written.
    if (!parse(text)) {
        if (const auto time = ISO8601::parse(text)) {
            out = format(*time);
            return;
        }
    }
    out.assign(text);
}

std::string normalised(std::string_view text) {
    std::string result;
    assignNormalised(text, result);
    return result;
}

unsigned daysInMonth(int year, unsigned month) {
    static constexpr unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    // 2000 is a leap year and 1900 is not.
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) {
        return 29;
    }
    return lengths[month - 1];
}

bool isValid(CivilDate date) {
    // A month outside 1 to 12 has zero days, so no day passes.
    return date.day >= 1 && date.day <= daysInMonth(date.year, date.month);
}

// H. Hinnant's algorithms, valid over the whole range of an int year.
std::int64_t daysSinceEpoch(CivilDate date) {
    // Counts years from March so the leap day falls last in the year; January and February belong
    // to the previous year.
    const std::int64_t year = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
    // Floors toward minus infinity so negative years fall into the right 400-year cycle of 146 097
    // days.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t month = date.month;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719 468 is the day count from 0000-03-01 to 1970-01-01. Tracing 1970-01-01 gives era 4 and
    // day of era 135 080, and 4 × 146 097 + 135 080 − 719 468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

CivilDate dateOfDay(std::int64_t daysSinceEpoch) {
    // Moves the origin to 0000-03-01 so the inverse of `daysSinceEpoch` applies.
    const std::int64_t z = daysSinceEpoch + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // shiftedMonth 0 is March and 11 is February.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February move back into the calendar year they belong to.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), month, day};
}

CivilDate addingDays(CivilDate date, std::int64_t days) {
    // Going through the day count handles month and year rollover, including leap days.
    return dateOfDay(daysSinceEpoch(date) + days);
}

} // namespace tb::StoredTime
