#include "shell/StatusLabelPainter.h"

#include "shell/MenuBarTitleBuilder.h"

#include <algorithm>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tb::StatusLabelPainter {

namespace {

constexpr int iconSides[] = {16, 22, 24, 32, 48, 64};

// Below this pixel size digits stop being legible; the percent signs go first.
constexpr qreal smallestLegiblePixelSize = 7.0;

QFont labelFont(Weight weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight == Weight::heavy ? QFont::Black : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The largest pixel size at which every line fits the box.
qreal fittingPixelSize(const QStringList& lines, QFont font, const QSizeF& box) {
    font.setPixelSize(100);
    const QFontMetricsF metrics(font);
    qreal widest = 1;
    for (const auto& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const qreal byWidth = 100.0 * box.width() / widest;
    const qreal byHeight = 100.0 * box.height() / (metrics.height() * lines.size());
    return std::max<qreal>(1.0, std::min(byWidth, byHeight));
}

} // namespace

std::vector<MenuBarLabelModel::Row> paintOrder(std::vector<MenuBarLabelModel::Row> rows) {
    std::stable_partition(rows.begin(), rows.end(), [](const auto& row) { return row.tag == "CX"; });
    return rows;
}

std::string lineText(const MenuBarLabelModel::Row& row, bool withPercentSigns) {
    std::string line;
    for (const auto& segment : MenuBarTitleBuilder::visibleSegments(row)) {
        std::string value = segment.second;
        if (!withPercentSigns) {
            value.erase(std::remove(value.begin(), value.end(), '%'), value.end());
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += value;
    }
    return line;
}

QImage paint(const std::vector<MenuBarLabelModel::Row>& rows, Weight weight, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto ordered = paintOrder(rows);
    if (ordered.empty()) {
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const qreal inset = std::max<qreal>(0.5, side / 32.0);
    const QRectF pill(inset, inset, side - 2 * inset, side - 2 * inset);
    QPainterPath path;
    path.addRoundedRect(pill, side / 5.0, side / 5.0);
    painter.fillPath(path, QColor(24, 24, 28, 230));

    const qreal pad = side / 10.0;
    const QSizeF box(pill.width() - 2 * pad, pill.height() - 2 * pad);
    QFont font = labelFont(weight);
    QStringList lines;
    for (const auto& row : ordered) {
        lines << QString::fromStdString(lineText(row, true));
    }
    qreal pixelSize = fittingPixelSize(lines, font, box);
    if (pixelSize < smallestLegiblePixelSize) {
        lines.clear();
        for (const auto& row : ordered) {
            lines << QString::fromStdString(lineText(row, false));
        }
        pixelSize = fittingPixelSize(lines, font, box);
    }
    font.setPixelSize(std::max(1, static_cast<int>(pixelSize)));
    painter.setFont(font);
    painter.setPen(QColor(250, 250, 250));
    const qreal lineHeight = box.height() / lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF lineBox(pill.x() + pad, pill.y() + pad + i * lineHeight, box.width(), lineHeight);
        painter.drawText(lineBox, Qt::AlignCenter, lines[i]);
    }
    return image;
}

QIcon icon(const std::vector<MenuBarLabelModel::Row>& rows, Weight weight, qreal devicePixelRatio) {
    if (rows.empty()) {
        return gaugeIcon();
    }
    QIcon result;
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatio);
    for (int side : iconSides) {
        QImage image = paint(rows, weight, static_cast<int>(side * ratio));
        image.setDevicePixelRatio(ratio);
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

const QIcon& gaugeIcon() {
    static const QIcon gauge(QStringLiteral(":/Tallybrook/shell/gauge.svg"));
    return gauge;
}

} // namespace tb::StatusLabelPainter
