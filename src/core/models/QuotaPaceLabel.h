#pragma once

#include "core/l10n/Language.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The short label beside a quota window: is the user spending it faster or
// slower than an even pace, and, when faster, will it run out before it
// resets.
namespace QuotaPaceLabel {

enum class Severity {
    neutral, // on pace
    good,    // in reserve
    warning, // in deficit
    danger,  // in deficit and running out before the reset
};

struct Result {
    std::string text;
    Severity severity = Severity::neutral;

    bool operator==(const Result&) const = default;
};

// What the label says, before it is put into words.
struct Reading {
    enum class Kind { onPace, deficit, deficitRunsOut, reserve };

    Kind kind = Kind::onPace;
    // |ratio − 1| × 100, rounded; 0 when on pace.
    std::int64_t percent = 0;
    // Seconds until the window reaches 100 %; only for `deficitRunsOut`.
    double runsOutIn = 0;
    Severity severity = Severity::neutral;

    bool operator==(const Reading&) const = default;
};

// The composed texts of the deficit and reserve labels, each in the active
// language.
struct Texts {
    std::function<std::string(std::int64_t percent)> deficit;
    std::function<std::string(std::int64_t percent, std::string_view eta)> deficitRunsOut;
    std::function<std::string(std::int64_t percent)> reserve;
};

// u = used percent, r = pace ratio ((u / 100) / elapsed fraction of the
// window), t = seconds until the reset. Nothing (show no label) when u is
// below 3 or not a number, or r is absent, not finite or not positive.
std::optional<Reading> read(double usedPercent, std::optional<double> paceRatio, double timeUntilReset);

// Seconds until usage reaches 100 % at the current pace, when that comes
// before the reset.
std::optional<double> etaToHundred(double usedPercent, double paceRatio, double timeUntilReset);

// 42m, 2h 5m, 2h, 3d 4h, 3d: whole minutes, no minutes once a day is reached.
std::string formatDuration(double seconds, Language language);

// The label of a reading in a language.
Result describe(const Reading& reading, Language language, const Texts& texts);

// `read`, then `describe` in the active language.
std::optional<Result> make(double usedPercent, std::optional<double> paceRatio, double timeUntilReset,
                           const Texts& texts);

} // namespace QuotaPaceLabel
} // namespace tb
