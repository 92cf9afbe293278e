#pragma once

#include "features/menubar/MenuBarLabelModel.h"

#include <QIcon>
#include <QImage>
#include <vector>

namespace tb {

// A tray host gives every icon a square slot, so the label is painted as the
// rows' values stacked (Codex on top) in light digits on a dark pill, which
// reads on light and dark panels alike.
namespace StatusLabelPainter {

enum class Weight { heavy, regular };

// The rows in the order they are painted: Codex first, then the others as given.
std::vector<MenuBarLabelModel::Row> paintOrder(std::vector<MenuBarLabelModel::Row> rows);

// What one painted line says: the row's visible values joined by a space.
std::string lineText(const MenuBarLabelModel::Row& row, bool withPercentSigns);

// One square image of `side` device pixels.
QImage paint(const std::vector<MenuBarLabelModel::Row>& rows, Weight weight, int side);

// The icon in every size a tray host asks for (16 to 64 pixels, times the
// device pixel ratio); without rows, the gauge symbol.
QIcon icon(const std::vector<MenuBarLabelModel::Row>& rows, Weight weight, qreal devicePixelRatio);

// The shared gauge symbol, made once.
const QIcon& gaugeIcon();

} // namespace StatusLabelPainter
} // namespace tb
