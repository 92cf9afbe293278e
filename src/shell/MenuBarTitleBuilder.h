#pragma once

#include "features/menubar/MenuBarLabelModel.h"

#include <string>
#include <utility>
#include <vector>

namespace tb {

// The status item's title in its two styles. A title is a list of runs, each
// with the role of its font; the tray shows the joined text as the tooltip and
// paints the values into the icon.
namespace MenuBarTitleBuilder {

enum class FontRole { caption, tag, value, separator, native };

struct Run {
    std::string text;
    FontRole role;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Title {
    std::vector<Run> runs;
    std::string text() const;
};

using Segment = std::pair<std::string, std::string>; // caption, value

// ("5h", fiveHour) and ("7d", sevenDay) without the "--" ones; both when
// neither is known.
std::vector<Segment> visibleSegments(const MenuBarLabelModel::Row& row);

Title emphasis(const std::vector<MenuBarLabelModel::Row>& rows);
Title native(const std::vector<MenuBarLabelModel::Row>& rows);

} // namespace MenuBarTitleBuilder
} // namespace tb
