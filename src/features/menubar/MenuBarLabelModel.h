#pragma once

#include <string>

namespace tb {

// What the status item's label says: one row per agent shown in the panel.
struct MenuBarLabelModel {
    struct Row {
        std::string tag;      // "CX" for Codex, "CC" for Claude
        std::string fiveHour; // e.g. "42%", or "--" when the window is missing
        std::string sevenDay; // the weekly window, same form
        friend bool operator==(const Row&, const Row&) = default;
    };
};

} // namespace tb
