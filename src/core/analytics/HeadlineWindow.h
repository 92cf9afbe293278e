#pragma once

#include <array>
#include <string_view>

namespace tb {

// The time window of the menu-bar headline figure.
enum class HeadlineWindow { last7d, last30d };

inline constexpr std::array<HeadlineWindow, 2> allHeadlineWindows{HeadlineWindow::last7d,
                                                                  HeadlineWindow::last30d};

inline constexpr const char* rawValue(HeadlineWindow window) {
    return window == HeadlineWindow::last30d ? "last30d" : "last7d";
}

// Any text but "last30d" reads as the seven-day window.
inline constexpr HeadlineWindow headlineWindowFromRawValue(std::string_view text) {
    return text == "last30d" ? HeadlineWindow::last30d : HeadlineWindow::last7d;
}

} // namespace tb
