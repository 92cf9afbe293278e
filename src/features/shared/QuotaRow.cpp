/*
 * Turns one quota window's raw values into the Display that the QML row binds. The percentage is
 * clamped, flipped in remaining mode and truncated for its text. The band colour follows the raw
 * used percentage. A passed reset replaces the pace label and dims the row, and `toVariant` copies
 * the result into named keys.
 */
#include "features/shared/QuotaRow.h"

#include "core/l10n/L10n.h"
#include "features/shared/Formatters.h"
#include "features/shared/LocalizedText.h"
#include "features/shared/SharedTexts.h"

#include <cmath>

namespace tb {

double QuotaRow::clampedPercent(double usedPercent) {
    // Positive infinity also reads as 0, because it is not finite.
    if (!std::isfinite(usedPercent) || usedPercent < 0) {
        return 0;
    }
    return usedPercent >= 100 ? 100 : usedPercent;
}

std::string QuotaRow::bandColor(double usedPercent) {
    // `display` passes the raw used value, so the colour ignores the remaining mode and 150 is
    // red.
    if (usedPercent < 60) {
        return "green";
    }
    if (usedPercent < 85) {
        return "orange";
    }
    return "red";
}

std::string QuotaRow::severityColor(QuotaPaceLabel::Severity severity) {
    switch (severity) {
    case QuotaPaceLabel::Severity::good:
        return "green";
    case QuotaPaceLabel::Severity::warning:
        return "orange";
    case QuotaPaceLabel::Severity::danger:
        return "red";
    case QuotaPaceLabel::Severity::neutral:
        // Neutral falls through to the shared "secondary" return below.
        break;
    }
    return "secondary";
}

QuotaRow::Display QuotaRow::display(SettingsStore::QuotaDisplayMode mode, WallTime now,
                                    Language language) const {
    Display out;
    out.title = title;
    const double clamped = clampedPercent(usedPercent);
    // In remaining mode, 42.5 used shows 57.5, which reads 57%.
    const double shown = mode == SettingsStore::QuotaDisplayMode::remaining ? 100 - clamped : clamped;
    // Truncated, so that the number never reaches a band its colour is not
    // in (59.6 % is green and reads 59%); the tray label rounds instead.
    out.shownNumber = static_cast<int>(std::trunc(shown));
    out.percentText = std::to_string(out.shownNumber) + "%";
    // The bar takes the untruncated value, scaled to 0–1.
    out.progressValue = shown / 100;
    out.bandColor = bandColor(usedPercent);
    out.percentColor = out.bandColor;
    // A reset exactly at `now` does not count as passed.
    out.resetPassed = resetAt < now;
    // The relative reset text is built in both cases, passed or not.
    out.resetText = L10n::resetsRelative(Formatters::relativeShort(resetAt, now, language));
    if (out.resetPassed) {
        out.trailingText = SharedTexts::windowResetRefreshing.in(language);
        out.trailingColor = "secondary";
        out.opacity = 0.45;
        out.titleColor = "secondary";
        out.percentColor = "secondary";
        // Only a passed window gets a tooltip. Otherwise the tooltip stays empty.
        out.tooltip = out.trailingText;
    } else if (paceLabel) {
        out.trailingText = paceLabel->text;
        out.trailingColor = severityColor(paceLabel->severity);
        out.trailingIsPace = true;
    }
    return out;
}

QVariantMap QuotaRow::toVariant(const Display& display) {
    // Every Display field except `shownNumber` is exported.
    return {
        {"title", qs(display.title)},
        {"percentText", qs(display.percentText)},
        {"progressValue", display.progressValue},
        {"bandColor", qs(display.bandColor)},
        {"resetPassed", display.resetPassed},
        {"resetText", qs(display.resetText)},
        {"trailingText", qs(display.trailingText)},
        {"trailingColor", qs(display.trailingColor)},
        {"trailingIsPace", display.trailingIsPace},
        {"titleColor", qs(display.titleColor)},
        {"percentColor", qs(display.percentColor)},
        {"opacity", display.opacity},
        {"tooltip", qs(display.tooltip)},
    };
}

} // namespace tb
