#pragma once

#include <optional>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace tb {

enum class StatusItemVisibility { visible, clipped };
enum class MenuBarPresentation { showPopover, openFallbackWindow, none };

const char* rawValue(StatusItemVisibility visibility);
const char* rawValue(MenuBarPresentation presentation);

// The arithmetic of placing the popover and judging the tray icon, in the
// desktop's top-left coordinates (y grows downward), logical pixels.
namespace StatusItemGeometry {

struct Screen {
    QRect frame;     // the whole screen, panels included
    QRect available; // without the panels
};

// The first screen whose frame meets `anchor`, else the first that spans its
// horizontal middle, else the fallback, else the first screen; an empty one
// without screens.
Screen menuBarScreenFrame(const QRect& anchor, const std::vector<Screen>& screens,
                          const std::optional<Screen>& fallback);

// The popover window's top-left corner: centred under the anchor, or above it
// when the anchor sits in the lower half of the screen (a bottom panel), kept
// 8 pixels inside the screen's available area. An anchor wholly above or
// below the screen puts the window at the available top plus
// `statusBarThickness`.
QPoint menuBarPopoverOrigin(const QSize& windowSize, const QRect& anchor, const Screen& screen,
                            int statusBarThickness);

// Where a tray's items sit when the host reports no place for ours: a point
// at the trailing end of the panel (the top one, or the bottom one when the
// screen's available area leaves room only below), the top-right corner of
// the screen when it shows no panel.
QRect panelEdgeAnchor(const Screen& screen);

struct IconState {
    bool trayAvailable = false;
    bool iconVisible = false;
    // Known only where the tray host reports it (XEmbed); StatusNotifier
    // hosts report none, and an unknown place counts as visible.
    std::optional<QRect> geometry;
};

// Clipped without a tray host, with the icon hidden, or with a known place
// that is empty or lies wholly left or right of its screen (`screenFrame`:
// the screen holding the icon, else the primary one).
StatusItemVisibility visibility(const IconState& state, const std::optional<QRect>& screenFrame);

} // namespace StatusItemGeometry
} // namespace tb
