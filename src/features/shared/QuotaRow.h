#pragma once

#include "core/l10n/Language.h"
#include "core/models/QuotaPaceLabel.h"
#include "services/settings/SettingsStore.h"

#include <chrono>
#include <optional>
#include <QVariantMap>
#include <string>

namespace tb {

// The picture of one quota window: a title, the percentage used (or left), a
// bar in a band colour, the time until the reset and an optional pace label.
// Everything is decided here, at build time; QuotaRow.qml only lays it out.
struct QuotaRow {
    using WallTime = std::chrono::system_clock::time_point;

    // Colours are names of the theme table ("green", "secondary", ...).
    struct Display {
        std::string title;
        int shownNumber = 0;
        std::string percentText;
        double progressValue = 0;
        std::string bandColor;
        bool resetPassed = false;
        std::string resetText;
        // The end of the reset line: the reset notice, the pace label, or nothing.
        std::string trailingText;
        std::string trailingColor;
        bool trailingIsPace = false;
        // A passed window is dimmed: its bar fades to `opacity`, and its
        // title and percentage step down to the secondary colour, which
        // still reads as text (a faded text would not).
        std::string titleColor = "primary";
        std::string percentColor;
        double opacity = 1;
        // Empty: no tooltip.
        std::string tooltip;

        bool operator==(const Display&) const = default;
    };

    std::string title;
    double usedPercent = 0;
    WallTime resetAt;
    std::optional<QuotaPaceLabel::Result> paceLabel;

    Display display(SettingsStore::QuotaDisplayMode mode, WallTime now, Language language) const;

    // 0 to 100: not finite reads as 0, 100 and above as 100, negative as 0.
    static double clampedPercent(double usedPercent);
    // Green below 60, orange below 85, otherwise red (NaN fails both: red).
    static std::string bandColor(double usedPercent);
    static std::string severityColor(QuotaPaceLabel::Severity severity);
    // The keys QuotaRow.qml binds.
    static QVariantMap toVariant(const Display& display);
};

} // namespace tb
