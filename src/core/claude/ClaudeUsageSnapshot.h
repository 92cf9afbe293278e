#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tb {

// One reading of the Claude usage windows. Immutable once built; safe to hand
// between threads. Its only stored form is the "claude_oauth" rows of the
// rate-limit samples table.
struct ClaudeUsageSnapshot {
    struct Window {
        double usedPercent = 0;
        std::chrono::system_clock::time_point resetAt{};
        // Set by the slot a window fills, never taken from a reply.
        double windowDuration = 0;

        bool operator==(const Window&) const = default;
    };

    static constexpr double fiveHourDuration = 18000;
    static constexpr double sevenDayDuration = 604800;

    std::chrono::system_clock::time_point capturedAt{};
    std::optional<std::string> tier;
    std::optional<Window> fiveHour;
    // An ended five-hour window of an earlier reading, present only when
    // `fiveHour` is absent and never later than `capturedAt`.
    std::optional<Window> staleFiveHour;
    std::optional<Window> sevenDay;
    std::optional<Window> sevenDayOpus;
    std::optional<Window> sevenDaySonnet;

    bool operator==(const ClaudeUsageSnapshot&) const = default;

    // Carries the previous reading's ended five-hour window into a reading that
    // has no five-hour window but some seven-day window, so the interface can
    // keep showing it as ended.
    ClaudeUsageSnapshot preservingStaleFiveHour(const std::optional<ClaudeUsageSnapshot>& previous) const;
};

} // namespace tb
