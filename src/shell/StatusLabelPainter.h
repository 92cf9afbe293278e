#pragma once

#include "features/menubar/MenuBarLabelModel.h"
#include "services/settings/SettingsStore.h"

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <string>
#include <vector>

namespace tb {

// Where a host gives the item only a square slot (an XEmbed tray, a
// StatusNotifier host that draws no text), the square carries what it can
// show legibly at a glance: one large figure per agent in the label, stacked
// with Codex on top, in light digits on a dark, lightly outlined pill that
// reads on dark and light panels alike. The full label is the tooltip.
namespace StatusLabelPainter {

enum class Weight { heavy, regular };

// One agent's figure in the square.
struct Figure {
    std::string tag;  // "CX", "CC"
    std::string text; // digits without the percent sign ("42", "100"), or "--"
    friend bool operator==(const Figure&, const Figure&) = default;
};

// The rule for the square: one figure per row, Codex first, then the others
// as given; each is the row's window nearer its limit (the higher used
// percentage, or the lower remaining one in remaining mode), the five-hour
// window on a tie. A window that reads "--" is passed over; with both "--"
// the figure is "--".
std::vector<Figure> squareFigures(const std::vector<MenuBarLabelModel::Row>& rows,
                                  SettingsStore::QuotaDisplayMode displayMode);

// The digits' least height at a slot of `side` pixels: 9 pixels at 22,
// scaled with the slot.
double smallestDigitHeight(int side);

// Where every figure goes in a square of `side` pixels.
struct Line {
    QString text;
    QPainterPath path;      // the figure's outline, in the square's pixels
    QRectF ink;             // the outline's bounds
    double digitHeight = 0; // the height a digit has at the line's size
};
struct Layout {
    QRectF pill;        // the rim's middle line
    QPainterPath shape; // the rounded pill within it
    std::vector<Line> lines;
};
Layout layout(const std::vector<Figure>& figures, Weight weight, int side);

// One square image of `side` device pixels; transparent without figures.
QImage paint(const std::vector<Figure>& figures, Weight weight, int side);

// The icon in every size a tray host asks for (16 to 64 pixels, times the
// device pixel ratio); without figures, the gauge symbol.
QIcon icon(const std::vector<Figure>& figures, Weight weight, qreal devicePixelRatio);

// The sizes `icon` is painted in, in logical pixels.
const std::vector<int>& iconSides();

// The shared gauge symbol, made once.
const QIcon& gaugeIcon();

} // namespace StatusLabelPainter
} // namespace tb
