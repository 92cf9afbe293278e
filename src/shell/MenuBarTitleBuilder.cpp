/*
 * Builds the status item's title from label rows in two styles. emphasis splits each row into
 * caption, value, tag and separator runs so that each can take its own font. native joins the same
 * content into one plain-text run. Both rely on visibleSegments to drop the "--" segments and
 * prefix tags only when there are two or more rows.
 */
#include "shell/MenuBarTitleBuilder.h"

namespace tb::MenuBarTitleBuilder {

namespace {
constexpr const char* thinSpace = "\u2009";
constexpr const char* middleDot = "\u00B7";
} // namespace

std::string Title::text() const {
    std::string joined;
    for (const auto& run : runs) {
        joined += run.text;
    }
    return joined;
}

std::vector<Segment> visibleSegments(const MenuBarLabelModel::Row& row) {
    // When both values are "--" both segments are kept, so a row never renders empty; when only
    // the 7d value is "--", only 5h is kept.
    const std::vector<Segment> all{{"5h", row.fiveHour}, {"7d", row.sevenDay}};
    std::vector<Segment> known;
    for (const auto& segment : all) {
        if (segment.second != "--") {
            known.push_back(segment);
        }
    }
    return known.empty() ? all : known;
}

Title emphasis(const std::vector<MenuBarLabelModel::Row>& rows) {
    Title title;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (index > 0) {
            // Rows are separated by three spaces.
            title.runs.push_back({"   ", FontRole::separator});
        }
        // A single row carries no tag; with two or more rows each row is prefixed by its tag.
        if (rows.size() >= 2) {
            title.runs.push_back({row.tag + " ", FontRole::tag});
        }
        const auto segments = visibleSegments(row);
        for (std::size_t s = 0; s < segments.size(); ++s) {
            if (s > 0) {
                title.runs.push_back({std::string("  ") + middleDot + "  ", FontRole::separator});
            }
            // Caption and value are separate runs so each can take its own font; the thin space
            // keeps them close together.
            title.runs.push_back({segments[s].first + thinSpace, FontRole::caption});
            title.runs.push_back({segments[s].second, FontRole::value});
        }
    }
    return title;
}

// Uses plain spaces and " · " between segments, so one row with both values known reads "5h
// <value> · 7d <value>". No rows give no runs, and text() returns "".
Title native(const std::vector<MenuBarLabelModel::Row>& rows) {
    std::string text;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (index > 0) {
            text += "   ";
        }
        if (rows.size() >= 2) {
            text += row.tag + " ";
        }
        const auto segments = visibleSegments(row);
        for (std::size_t s = 0; s < segments.size(); ++s) {
            if (s > 0) {
                text += std::string(" ") + middleDot + " ";
            }
            text += segments[s].first + " " + segments[s].second;
        }
    }
    Title title;
    if (!text.empty()) {
        title.runs.push_back({std::move(text), FontRole::native});
    }
    return title;
}

} // namespace tb::MenuBarTitleBuilder
