#include "core/models/ISO8601.h"

#include "core/models/StoredTime.h"

#include <cstdint>
#include <cstdio>

namespace tb::ISO8601 {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }

    bool literal(char lower, char upper) {
        if (atEnd() || (text_[position_] != lower && text_[position_] != upper)) {
            return false;
        }
        ++position_;
        return true;
    }
    bool literal(char c) { return literal(c, c); }

    bool peekDigit() const { return !atEnd() && text_[position_] >= '0' && text_[position_] <= '9'; }

    // Exactly `count` ASCII digits.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (!peekDigit()) {
                return false;
            }
            value = value * 10 + (text_[position_++] - '0');
        }
        return true;
    }

    // One or more digits as microseconds; digits beyond the sixth are below
    // the resolution and only checked.
    bool fraction(std::int64_t& microseconds) {
        if (!peekDigit()) {
            return false;
        }
        microseconds = 0;
        std::int64_t scale = 100'000;
        while (peekDigit()) {
            microseconds += (text_[position_++] - '0') * scale;
            scale /= 10;
        }
        return true;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

std::optional<WideInstant> read(std::string_view text, bool withFraction) {
    Reader reader(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!reader.digits(4, year) || !reader.literal('-') || !reader.digits(2, month) || !reader.literal('-') ||
        !reader.digits(2, day) || !reader.literal('t', 'T') || !reader.digits(2, hour) ||
        !reader.literal(':') || !reader.digits(2, minute) || !reader.literal(':') ||
        !reader.digits(2, second)) {
        return std::nullopt;
    }
    std::int64_t microseconds = 0;
    if (withFraction && (!reader.literal('.') || !reader.fraction(microseconds))) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    if (!reader.literal('z', 'Z')) {
        int sign = 0;
        if (reader.literal('+')) {
            sign = 1;
        } else if (reader.literal('-')) {
            sign = -1;
        } else {
            return std::nullopt;
        }
        int offsetHour = 0, offsetMinute = 0;
        if (!reader.digits(2, offsetHour) || !reader.literal(':') || !reader.digits(2, offsetMinute) ||
            offsetHour > 23 || offsetMinute > 59) {
            return std::nullopt;
        }
        offsetMinutes = sign * (offsetHour * 60 + offsetMinute);
    }
    if (!reader.atEnd()) {
        return std::nullopt;
    }

    const StoredTime::CivilDate date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    if (!StoredTime::isValid(date) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    const std::int64_t days = StoredTime::daysSinceEpoch(date);
    // Second 60 counts on into the next second, as the clock itself does.
    const std::int64_t seconds =
        days * 86400 + hour * 3600 + minute * 60 + second - static_cast<std::int64_t>(offsetMinutes) * 60;
    // A leap second is only ever inserted as the last second of a UTC day.
    if (second == 60 && seconds % 86400 != 0) {
        return std::nullopt;
    }
    // Only what the four-digit years of the stored form can write back.
    if (seconds < StoredTime::earliestSecond || seconds > StoredTime::latestSecond) {
        return std::nullopt;
    }
    return WideInstant(std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds));
}

} // namespace

std::string Formatter::format(WideInstant time) const {
    // The fractional variant is the stored form itself.
    std::string text = StoredTime::format(time);
    if (!withFractionalSeconds_) {
        text.erase(text.rfind('.'), 4);
    }
    return text;
}

std::optional<WideInstant> Formatter::parse(std::string_view text) const {
    return read(text, withFractionalSeconds_);
}

std::optional<WideInstant> parse(std::string_view text) {
    if (auto time = fractional.parse(text)) {
        return time;
    }
    return plain.parse(text);
}

} // namespace tb::ISO8601
