#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace tb {

// Keeps a chatty source from flooding a log: of the lines that arrive within
// one interval (it begins with the first line after the last one ended) the
// first `linesPerInterval` are logged and the rest only counted; the count
// is reported once, in one line, when that interval has passed (or when the
// source ends). Pure: the caller supplies the times, from a continuous clock.
class LogLineThrottle {
public:
    using Duration = std::chrono::nanoseconds;

    struct Decision {
        // Lines counted in an interval that has ended, to report before this
        // line; 0 when there are none.
        std::size_t reportFirst = 0;
        bool log = false;
    };

    LogLineThrottle(std::size_t linesPerInterval, Duration interval)
        : linesPerInterval_(linesPerInterval), interval_(interval) {}

    // A line arrived at `now`.
    Decision line(Duration now);

    // Whether the interval running at `now` has logged all it may: its
    // further lines are only counted.
    bool isSaturated(Duration now) const;

    // Lines that arrived while saturated, counted without a look at each.
    void countUnlogged(std::size_t lines) { counted_ += lines; }

    // When the lines counted so far are to be reported; nothing when none
    // are counted.
    std::optional<Duration> reportDue() const;

    // The count to report at `now` (0 before it is due), which then starts
    // again from zero.
    std::size_t takeDue(Duration now);

    // The count not reported yet, due or not: for the end of the source.
    std::size_t takeAll();

private:
    std::size_t linesPerInterval_;
    Duration interval_;
    std::optional<Duration> intervalStart_;
    std::size_t logged_ = 0;
    std::size_t counted_ = 0;
};

} // namespace tb
