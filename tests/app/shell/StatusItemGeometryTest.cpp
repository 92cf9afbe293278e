/*
 * Checks the pure geometry that places the tray popover and judges the tray icon.
 * menuBarScreenFrame picks the screen that holds the icon. menuBarPopoverOrigin positions a window
 * of a given size against an anchor rectangle inside that screen's available area, and
 * panelEdgeAnchor supplies an anchor when the host gives none. visibility decides whether the icon
 * can be reached, and rawValue gives each enum case the word used in logs. Every case is a table
 * row, so a failure names the row that broke.
 */
#include "app/StatusItemGeometry.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace StatusItemGeometry;

// A popover row: window size, anchor rectangle, screen, a thickness value and the expected
// top-left corner.
struct OriginCase {
    const char* name;
    QSize window;
    QRect anchor;
    Screen screen;
    int thickness;
    QPoint expected;
};

class PopoverOriginTable : public ::testing::TestWithParam<OriginCase> {};

TEST_P(PopoverOriginTable, PlacesTheWindow) {
    const auto& c = GetParam();
    EXPECT_EQ(menuBarPopoverOrigin(c.window, c.anchor, c.screen, c.thickness), c.expected);
}

// A 1920 x 1080 screen whose top panel is 28 pixels tall.
const Screen topPanelArea{{0, 0, 1920, 1080}, {0, 28, 1920, 1052}};
// The same screen with a 40-pixel bottom panel.
const Screen bottomPanelArea{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverOriginTable,
    ::testing::Values(
        OriginCase{"centred_under_the_icon", {360, 500}, {1000, 3, 22, 22}, topPanelArea, 0, {831, 36}},
        OriginCase{"kept_8_from_the_right_edge", {360, 500}, {1890, 3, 22, 22}, topPanelArea, 0, {1552, 36}},
        OriginCase{"kept_8_from_the_left_edge", {360, 500}, {2, 3, 22, 22}, topPanelArea, 0, {8, 36}},
        OriginCase{"too_wide_sits_at_left_plus_8",
                   {400, 200},
                   {100, 3, 22, 22},
                   Screen{{0, 0, 300, 1080}, {0, 28, 300, 1052}},
                   0,
                   {8, 36}},
        OriginCase{
            "bottom_panel_opens_upward", {360, 500}, {1000, 1049, 22, 22}, bottomPanelArea, 0, {831, 532}},
        OriginCase{"anchor_above_the_screen", {360, 500}, {1000, -40, 22, 22}, topPanelArea, 12, {831, 40}},
        OriginCase{
            "too_tall_sits_at_top_plus_8", {360, 2000}, {1000, 3, 22, 22}, topPanelArea, 0, {831, 36}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a place from the host, the popover opens at the panel's trailing
// end, not at a pointer that may be anywhere on the screen.
TEST(PanelEdgeAnchor, OpensAtThePanelsTrailingEnd) {
    // Each screen below is checked with the same 360 × 500 window.
    struct Case {
        const char* name;
        Screen screen;
        QPoint expected;
    };
    const Case cases[] = {
        {"top panel", topPanelArea, {1552, 36}},
        {"bottom panel", bottomPanelArea, {1552, 532}},
        {"no panel", Screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}, {1552, 8}},
        {"second screen right of the first", Screen{{1920, 0, 1280, 1024}, {1920, 30, 1280, 994}}, {2832, 38}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, because the loop shares a single test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuBarPopoverOrigin({360, 500}, panelEdgeAnchor(c.screen), c.screen, 0), c.expected);
    }
}

TEST(MenuBarScreenFrame, PicksTheScreenThatHoldsTheIcon) {
    const std::vector<Screen> screens{{{0, 0, 1920, 1080}, {0, 28, 1920, 1052}},
                                      {{1920, 0, 1280, 1024}, {1920, 0, 1280, 984}}};
    // The icon at x 2000 lies within the second screen's width, so that screen is chosen.
    EXPECT_EQ(menuBarScreenFrame({2000, 990, 22, 22}, screens, std::nullopt).available,
              QRect(1920, 0, 1280, 984));
    // Off every screen vertically, yet over the second one's width.
    EXPECT_EQ(menuBarScreenFrame({2000, 3000, 22, 22}, screens, std::nullopt).available,
              QRect(1920, 0, 1280, 984));
    const Screen fallback{{5000, 0, 100, 100}, {5000, 0, 100, 90}};
    // An icon beyond every screen falls back to the given screen. Without one it gets the first
    // screen, and with no screens at all it gets an empty rectangle.
    EXPECT_EQ(menuBarScreenFrame({9000, 9000, 22, 22}, screens, fallback).available, fallback.available);
    EXPECT_EQ(menuBarScreenFrame({9000, 9000, 22, 22}, screens, std::nullopt).available,
              screens[0].available);
    EXPECT_EQ(menuBarScreenFrame({0, 0, 22, 22}, {}, std::nullopt).available, QRect());
}

// A visibility row. The state holds two flags and the icon's place; the screen is optional.
struct VisibilityCase {
    const char* name;
    IconState state;
    std::optional<QRect> screen;
    StatusItemVisibility expected;
};

class VisibilityTable : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(VisibilityTable, JudgesTheIcon) {
    const auto& c = GetParam();
    EXPECT_EQ(visibility(c.state, c.screen), c.expected);
}

const QRect screen(0, 0, 1920, 1080);

// Clipped when there is no tray host, the icon is hidden, its place is empty, or it lies outside
// the screen's width. An unknown place counts as visible. Only horizontal overlap matters: x 1910
// to 1931 overlaps columns up to 1919 even at y 5000, while x 1920 starts just past the last
// column.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibilityTable,
    ::testing::Values(
        VisibilityCase{
            "no_tray_host", {false, true, QRect(10, 0, 22, 22)}, screen, StatusItemVisibility::clipped},
        VisibilityCase{
            "icon_hidden", {true, false, QRect(10, 0, 22, 22)}, screen, StatusItemVisibility::clipped},
        VisibilityCase{
            "place_unknown", {true, true, std::nullopt}, std::nullopt, StatusItemVisibility::visible},
        VisibilityCase{"empty_place", {true, true, QRect()}, screen, StatusItemVisibility::clipped},
        VisibilityCase{
            "left_of_screen", {true, true, QRect(-22, 0, 22, 22)}, screen, StatusItemVisibility::clipped},
        VisibilityCase{
            "right_of_screen", {true, true, QRect(1920, 0, 22, 22)}, screen, StatusItemVisibility::clipped},
        VisibilityCase{"overlapping_any_height",
                       {true, true, QRect(1910, 5000, 22, 22)},
                       screen,
                       StatusItemVisibility::visible},
        VisibilityCase{
            "on_screen", {true, true, QRect(1000, 0, 22, 22)}, screen, StatusItemVisibility::visible}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusItemGeometry, CaseNamesAreTheLogWords) {
    // These strings appear in the logs, so renaming an enum case must not change them.
    EXPECT_STREQ(rawValue(StatusItemVisibility::visible), "visible");
    EXPECT_STREQ(rawValue(StatusItemVisibility::clipped), "clipped");
    EXPECT_STREQ(rawValue(MenuBarPresentation::showPopover), "showPopover");
    EXPECT_STREQ(rawValue(MenuBarPresentation::openFallbackWindow), "openFallbackWindow");
    EXPECT_STREQ(rawValue(MenuBarPresentation::none), "none");
}

} // namespace
} // namespace tb
