/*
 * Turns a quota window's used percent, pace ratio and seconds until reset into a label. `read`
 * sorts the numbers into a `Reading` and asks `etaToHundred` for the run-out time when usage runs
 * ahead of an even pace. `describe` then puts the reading into words through the caller's `Texts`
 * and `formatDuration`, and `make` chains the two in the active language.
 */
#include "core/models/QuotaPaceLabel.h"

#include "core/env/SettingsDomain.h"

#include <cmath>

namespace tb::QuotaPaceLabel {

namespace {

constexpr double minimumUsedPercent = 3.0;
// On pace means within 15 % of an even pace either way, so ratios 0.9 and 1.1 both read as on
// pace.
constexpr double onPaceLow = 0.85;
constexpr double onPaceHigh = 1.15;
// A deficit that runs out before the reset is danger from 51 % upward and warning below it.
constexpr std::int64_t dangerPercent = 51;
constexpr std::int64_t minutesPerDay = 1440;

} // namespace

std::optional<Reading> read(double usedPercent, std::optional<double> paceRatio, double timeUntilReset) {
    // The negated comparison also turns away a NaN used percent, which `usedPercent <
    // minimumUsedPercent` would let through.
    if (!(usedPercent >= minimumUsedPercent) || !paceRatio || !std::isfinite(*paceRatio) || *paceRatio <= 0) {
        return std::nullopt;
    }
    const double ratio = *paceRatio;
    if (ratio >= onPaceLow && ratio <= onPaceHigh) {
        return Reading{Reading::Kind::onPace, 0, 0, Severity::neutral};
    }
    // Saturates for ratios too large for a 64-bit percent.
    const std::int64_t percent = clampToInt64(std::round(std::fabs(ratio - 1) * 100));
    if (ratio < onPaceLow) {
        return Reading{Reading::Kind::reserve, percent, 0, Severity::good};
    }
    // A deficit whose run-out falls after the reset, or cannot be worked out, is only a warning
    // with no time.
    const auto eta = etaToHundred(usedPercent, ratio, timeUntilReset);
    if (!eta) {
        return Reading{Reading::Kind::deficit, percent, 0, Severity::warning};
    }
    return Reading{Reading::Kind::deficitRunsOut, percent, *eta,
                   percent < dangerPercent ? Severity::warning : Severity::danger};
}

std::optional<double> etaToHundred(double usedPercent, double paceRatio, double timeUntilReset) {
    if (!(paceRatio > 0)) {
        return std::nullopt;
    }
    // Inverts r = (u / 100) / elapsed. For example, u = 50 and r = 2 give elapsed = 0.25 of the
    // window.
    const double elapsed = (usedPercent / 100) / paceRatio;
    if (!(elapsed > 0 && elapsed < 1)) {
        return std::nullopt;
    }
    // The remaining t seconds are the unelapsed part of the window. With t = 3000 and elapsed =
    // 0.25, the window is 4000 s, 100 % is reached at fraction 1 / r = 0.5, and the ETA is 0.5 ×
    // 4000 − 0.25 × 4000 = 1000 s.
    const double windowLength = timeUntilReset / (1 - elapsed);
    const double eta = (1 / paceRatio) * windowLength - elapsed * windowLength;
    // Also false for NaN, which a non-finite time until the reset gives.
    if (eta > 0 && eta < timeUntilReset) {
        return eta;
    }
    return std::nullopt;
}

std::string formatDuration(double seconds, Language language) {
    const bool chinese = language == Language::simplifiedChinese;
    const char* dayUnit = chinese ? "天" : "d";
    const char* hourUnit = chinese ? "小时" : "h";
    const char* minuteUnit = chinese ? "分" : "m";
    // 7500 s gives 125 minutes, written "2h 5m"; 120 minutes gives just "2h".
    const std::int64_t minutes = clampToInt64(seconds / 60);
    if (minutes < 60) {
        return std::to_string(minutes) + minuteUnit;
    }
    if (minutes < minutesPerDay) {
        const std::int64_t hours = minutes / 60;
        const std::int64_t rest = minutes % 60;
        std::string text = std::to_string(hours) + hourUnit;
        if (rest > 0) {
            text += " " + std::to_string(rest) + minuteUnit;
        }
        return text;
    }
    // 4590 minutes gives 3 days and 270 minutes over, written "3d 4h"; the leftover 30 minutes are
    // dropped.
    const std::int64_t days = minutes / minutesPerDay;
    const std::int64_t rest = minutes % minutesPerDay;
    std::string text = std::to_string(days) + dayUnit;
    if (rest >= 60) {
        text += " " + std::to_string(rest / 60) + hourUnit;
    }
    return text;
}

Result describe(const Reading& reading, Language language, const Texts& texts) {
    switch (reading.kind) {
    case Reading::Kind::onPace:
        // The on-pace text is fixed here rather than taken from `Texts`, and carries no percent.
        return {language == Language::simplifiedChinese ? "节奏正常" : "On pace", reading.severity};
    case Reading::Kind::deficit:
        return {texts.deficit(reading.percent), reading.severity};
    case Reading::Kind::deficitRunsOut:
        return {texts.deficitRunsOut(reading.percent, formatDuration(reading.runsOutIn, language)),
                reading.severity};
    case Reading::Kind::reserve:
        return {texts.reserve(reading.percent), reading.severity};
    }
    // Reached only for a kind value outside the enumerators; it yields empty text with neutral
    // severity.
    return {};
}

std::optional<Result> make(double usedPercent, std::optional<double> paceRatio, double timeUntilReset,
                           const Texts& texts) {
    const auto reading = read(usedPercent, paceRatio, timeUntilReset);
    if (!reading) {
        return std::nullopt;
    }
    // The language is looked up on every call, so a change takes effect on the next label.
    return describe(*reading, ActiveLanguage::get(), texts);
}

} // namespace tb::QuotaPaceLabel
