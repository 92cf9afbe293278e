/*
 * Buffers text for one file descriptor and writes it out in blocks of about a megabyte. It also
 * converts between milliseconds since 1970 and the logs' fixed 24-byte UTC timestamp. Callers
 * append text, numbers and timestamps and end each line with endLine, the only place a full buffer
 * is flushed on its own. The destructor flushes whatever is left.
 */
#include "CorpusOutput.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <unistd.h>

namespace tb::bench {

namespace {

// A write is triggered when the buffer reaches 1 MiB at a line end; the extra 64 KiB reserved lets
// the last line run past that mark without regrowing.
constexpr std::size_t flushThreshold = 1 << 20;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    // Shifts the count to start on March 1 of year 0, so the leap day falls at the end of each
    // year; an era is 400 Gregorian years, or 146097 days. Day 0 traces to era 4, doe 135080, yoe
    // 369, doy 306 and mp 10, giving 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, so 10 and 11 are January and February of the next civil year.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Writes exactly width zero-padded digits with no terminator; higher digits of a larger value are
// dropped.
void digits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

void formatTimestamp(std::int64_t epochMs, char* out) {
    // Floor division, so a negative time falls on the day before with a non-negative time of day.
    // For example, 90123456 ms is day 1 plus 3723456 ms, written 1970-01-02T01:02:03.456Z.
    const std::int64_t days = (epochMs >= 0 ? epochMs : epochMs - 86399999) / 86400000;
    const auto msOfDay = static_cast<int>(epochMs - days * 86400000);
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    digits(out, year, 4);
    out[4] = '-';
    digits(out + 5, month, 2);
    out[7] = '-';
    digits(out + 8, day, 2);
    out[10] = 'T';
    digits(out + 11, msOfDay / 3600000, 2);
    out[13] = ':';
    digits(out + 14, msOfDay / 60000 % 60, 2);
    out[16] = ':';
    digits(out + 17, msOfDay / 1000 % 60, 2);
    out[19] = '.';
    digits(out + 20, msOfDay % 1000, 3);
    out[23] = 'Z';
}

std::int64_t parseTimestamp(std::string_view text) {
    if (text.size() < 23 || text[4] != '-' || text[10] != 'T') {
        return 0;
    }
    const auto number = [&](std::size_t at, std::size_t width) {
        int value = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    // The inverse of civilFromDays: January and February count as months 10 and 11 of the previous
    // year, so doy starts at March 1.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy =
        (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days =
        static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
    return days * 86400000 + number(11, 2) * 3600000LL + number(14, 2) * 60000LL + number(17, 2) * 1000LL +
           number(20, 3);
}

CorpusOutput::CorpusOutput(int fileDescriptor) : fd_(fileDescriptor) {
    buffer_.reserve(flushThreshold + 65536);
}

CorpusOutput::~CorpusOutput() {
    flush();
}

void CorpusOutput::integer(std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    buffer_.append(text, result.ptr);
}

void CorpusOutput::decimal(double value) {
    // Rounds to tenths first: 12.34 becomes 123 and is written 12.3, while 99.96 becomes 1000 and
    // is written 100.0.
    const auto tenths = static_cast<std::int64_t>(std::llround(value * 10));
    integer(tenths / 10);
    buffer_.push_back('.');
    buffer_.push_back(static_cast<char>('0' + (tenths % 10 + 10) % 10));
}

void CorpusOutput::timestamp(std::int64_t epochMs) {
    char text[24];
    formatTimestamp(epochMs, text);
    buffer_.append(text, sizeof text);
}

void CorpusOutput::endLine() {
    buffer_.push_back('\n');
    ++lines_;
    if (buffer_.size() >= flushThreshold) {
        flush();
    }
}

bool CorpusOutput::flush() {
    std::size_t done = 0;
    // Retries writes interrupted by a signal and carries on after partial writes. A zero-length or
    // failed write marks the output failed for good, and later flushes then drop their buffer
    // without writing.
    while (!failed_ && done < buffer_.size()) {
        const ssize_t count = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    // bytes() counts everything buffered, including what a failed flush could not write.
    flushed_ += buffer_.size();
    buffer_.clear();
    return !failed_;
}

} // namespace tb::bench
