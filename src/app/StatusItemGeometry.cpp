/*
 * Pure arithmetic for the tray icon's popover: choose the screen an icon anchor belongs to, place
 * a window of a given size beside that anchor inside the screen's available area, make up an
 * anchor at the panel edge when none is reported, and judge whether the icon can be seen. The
 * functions share no state, only the local edge and clamp helpers. menuBarPopoverOrigin and
 * panelEdgeAnchor take a Screen such as menuBarScreenFrame returns.
 */
#include "app/StatusItemGeometry.h"

#include <algorithm>

namespace tb {

const char* rawValue(StatusItemVisibility visibility) {
    return visibility == StatusItemVisibility::visible ? "visible" : "clipped";
}

const char* rawValue(MenuBarPresentation presentation) {
    switch (presentation) {
    case MenuBarPresentation::showPopover:
        return "showPopover";
    case MenuBarPresentation::openFallbackWindow:
        return "openFallbackWindow";
    case MenuBarPresentation::none:
        break;
    }
    return "none";
}

namespace StatusItemGeometry {

namespace {
constexpr int margin = 8;

// QRect's right() and bottom() are one short of the edge; these are the edges.
int maxX(const QRect& r) {
    return r.x() + r.width();
}
int maxY(const QRect& r) {
    return r.y() + r.height();
}

// When the window is larger than the area, high falls below low and the low edge wins; for example
// low 8 and high -50 give 8, so the top-left corner stays on screen. Calling std::clamp with high
// below low is undefined, which is why the check comes first.
int clampOrLow(int value, int low, int high) {
    if (high < low) {
        return low;
    }
    return std::clamp(value, low, high);
}
} // namespace

Screen menuBarScreenFrame(const QRect& anchor, const std::vector<Screen>& screens,
                          const std::optional<Screen>& fallback) {
    for (const auto& screen : screens) {
        if (screen.frame.intersects(anchor)) {
            return screen;
        }
    }
    // The anchor meets no frame, for instance when it lies in a gap between screens. Its
    // horizontal middle is matched against each frame's edges, both ends included; x 100 with
    // width 24 gives a middle of 112.
    const double mid = anchor.x() + anchor.width() / 2.0;
    for (const auto& screen : screens) {
        if (screen.frame.x() <= mid && mid <= maxX(screen.frame)) {
            return screen;
        }
    }
    if (fallback) {
        return *fallback;
    }
    // Screen{} has two empty rects.
    return screens.empty() ? Screen{} : screens.front();
}

QPoint menuBarPopoverOrigin(const QSize& windowSize, const QRect& anchor, const Screen& screen,
                            int statusBarThickness) {
    const int w = windowSize.width();
    const int h = windowSize.height();
    // Panels lie outside the available area, so the icon is judged against
    // the whole screen and the window kept inside the available part.
    const QRect& f = screen.frame;
    const QRect& s = screen.available;
    // The comparisons include the edges, so an anchor that only touches the frame still counts as
    // overlapping.
    const bool overlapsVertically = maxY(anchor) >= f.y() && anchor.y() <= maxY(f);

    int y;
    if (!overlapsVertically) {
        y = s.y() + statusBarThickness;
    } else if (anchor.y() + anchor.height() / 2.0 > f.y() + f.height() / 2.0) {
        y = anchor.y() - h; // a bottom panel: open upward
    } else {
        y = maxY(anchor);
    }
    // The window is centred on the anchor's middle. An anchor at x 1800 with width 24 and a window
    // 300 wide gives 1812 - 150 = 1662, which is then kept between s.x + 8 and maxX(s) - 300 - 8.
    const int x = clampOrLow(static_cast<int>(anchor.x() + anchor.width() / 2.0 - w / 2.0), s.x() + margin,
                             maxX(s) - w - margin);
    y = clampOrLow(y, s.y() + margin, maxY(s) - h - margin);
    return {x, y};
}

QRect panelEdgeAnchor(const Screen& screen) {
    const QRect& f = screen.frame;
    const QRect& s = screen.available;
    // A bottom panel shows as an available area that starts at the frame's top but ends above the
    // frame's bottom.
    const bool bottomPanel = s.y() == f.y() && maxY(s) < maxY(f);
    // The minus one keeps the 1x1 point inside the area rather than on its outer edge. An empty
    // available area falls back to the frame.
    const int right = (s.width() > 0 ? maxX(s) : maxX(f)) - 1;
    return bottomPanel ? QRect(right, maxY(f) - 1, 1, 1) : QRect(right, f.y(), 1, 1);
}

StatusItemVisibility visibility(const IconState& state, const std::optional<QRect>& screenFrame) {
    if (!state.trayAvailable || !state.iconVisible) {
        return StatusItemVisibility::clipped;
    }
    if (!state.geometry) {
        return StatusItemVisibility::visible;
    }
    const QRect& b = *state.geometry;
    if (!screenFrame) {
        return StatusItemVisibility::clipped;
    }
    const QRect& s = *screenFrame;
    // Only the horizontal extent is judged: an icon of zero width, or one wholly left or right of
    // the screen, counts as clipped.
    if (b.width() <= 0 || maxX(b) <= s.x() || maxX(s) <= b.x()) {
        return StatusItemVisibility::clipped;
    }
    return StatusItemVisibility::visible;
}

} // namespace StatusItemGeometry
} // namespace tb
