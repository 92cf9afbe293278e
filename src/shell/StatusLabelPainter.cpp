#include "shell/StatusLabelPainter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <QFont>
#include <QPainter>
#include <QTransform>

namespace tb::StatusLabelPainter {

namespace {

constexpr const char* missing = "--";
// Outlines are made at this pixel size and scaled to the slot.
constexpr int referencePixelSize = 100;

std::optional<int> percentValue(const std::string& text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next == text.data()) {
        return std::nullopt;
    }
    return value;
}

std::string digitsOnly(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '%'), text.end());
    return text;
}

// A condensed bold face: three digits ("100") still fit a square at the
// height a glance needs.
QFont figureFont(Weight weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(QFont::Condensed);
    font.setWeight(weight == Weight::heavy ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPixelSize(referencePixelSize);
    return font;
}

QPainterPath outline(const QFont& font, const QString& text) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

} // namespace

std::vector<Figure> squareFigures(const std::vector<MenuBarLabelModel::Row>& rows,
                                  SettingsStore::QuotaDisplayMode displayMode) {
    std::vector<MenuBarLabelModel::Row> ordered = rows;
    std::stable_partition(ordered.begin(), ordered.end(), [](const auto& row) { return row.tag == "CX"; });
    const bool remaining = displayMode == SettingsStore::QuotaDisplayMode::remaining;
    std::vector<Figure> figures;
    for (const auto& row : ordered) {
        const auto fiveHour = percentValue(row.fiveHour);
        const auto sevenDay = percentValue(row.sevenDay);
        std::string chosen = missing;
        if (fiveHour && sevenDay) {
            const bool weekNearer = remaining ? *sevenDay < *fiveHour : *sevenDay > *fiveHour;
            chosen = weekNearer ? row.sevenDay : row.fiveHour;
        } else if (fiveHour) {
            chosen = row.fiveHour;
        } else if (sevenDay) {
            chosen = row.sevenDay;
        }
        figures.push_back({row.tag, digitsOnly(chosen)});
    }
    return figures;
}

double smallestDigitHeight(int side) {
    return 9.0 * side / 22.0;
}

Layout layout(const std::vector<Figure>& figures, Weight weight, int side) {
    // Proportions of a 22-pixel slot: the pill fills it, its one-pixel rim
    // centred half a pixel in, with round corners; the figures leave 0.8
    // pixels between the lines, and each keeps clear of the corners.
    const double unit = side / 22.0;
    const double radius = side / 5.0;
    Layout result;
    result.pill = QRectF(0.5 * unit, 0.5 * unit, side - unit, side - unit);
    result.shape.addRoundedRect(result.pill, radius, radius);
    if (figures.empty()) {
        return result;
    }
    const QRectF inner =
        QRectF(0, 0, side, side).adjusted(1.75 * unit, 0.6 * unit, -1.75 * unit, -0.6 * unit);
    const double gap = 0.8 * unit;
    const auto count = static_cast<double>(figures.size());

    const QFont font = figureFont(weight);
    const QRectF digit = outline(font, QStringLiteral("0")).boundingRect();
    const QRectF twoDigits = outline(font, QStringLiteral("88")).boundingRect();
    // The digits take the height the lines leave, but no more than lets two
    // of them fit the width unsqueezed; a third ("100") is narrowed instead.
    const double byHeight = (inner.height() - (count - 1) * gap) / count;
    const double byWidth = inner.width() * digit.height() / twoDigits.width();
    const double digitHeight = std::min(byHeight, byWidth);
    const double scale = digitHeight / digit.height();
    const double blockTop = inner.center().y() - (count * digitHeight + (count - 1) * gap) / 2;

    for (std::size_t i = 0; i < figures.size(); ++i) {
        Line line;
        line.text = QString::fromStdString(figures[i].text);
        line.digitHeight = digitHeight;
        const QPainterPath path = outline(font, line.text);
        const QRectF bounds = path.boundingRect();
        const double slotTop = blockTop + static_cast<double>(i) * (digitHeight + gap);
        // The width the pill has over the whole line, short of its corners.
        const double reach = std::max(result.pill.top() + radius - slotTop,
                                      slotTop + digitHeight - (result.pill.bottom() - radius));
        const double cornerInset =
            reach > 0 ? radius - std::sqrt(std::max(0.0, radius * radius - reach * reach)) : 0.0;
        const double width = std::min(inner.width(), result.pill.width() - 2 * (cornerInset + 0.5 * unit));
        const double scaleX = bounds.width() > 0 ? std::min(scale, width / bounds.width()) : scale;
        // The baseline sits where a digit's top meets the slot's top, so "--"
        // lies at the digits' middle.
        const double baseline = slotTop - digit.top() * scale;
        const double left = inner.center().x() - bounds.center().x() * scaleX;
        line.path = QTransform().translate(left, baseline).scale(scaleX, scale).map(path);
        line.ink = line.path.boundingRect();
        result.lines.push_back(std::move(line));
    }
    return result;
}

QImage paint(const std::vector<Figure>& figures, Weight weight, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (figures.empty()) {
        return image;
    }
    const Layout placed = layout(figures, weight, side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 22.0;
    painter.fillPath(placed.shape, QColor(24, 24, 28, 235));
    // A faint light rim shows the pill's edge on a dark panel.
    painter.strokePath(placed.shape, QPen(QColor(255, 255, 255, 80), unit));
    for (const auto& line : placed.lines) {
        painter.fillPath(line.path, QColor(250, 250, 250));
    }
    return image;
}

const std::vector<int>& iconSides() {
    static const std::vector<int> sides{16, 22, 24, 32, 48, 64};
    return sides;
}

QIcon icon(const std::vector<Figure>& figures, Weight weight, qreal devicePixelRatio) {
    if (figures.empty()) {
        return gaugeIcon();
    }
    QIcon result;
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatio);
    for (int side : iconSides()) {
        QImage image = paint(figures, weight, static_cast<int>(side * ratio));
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
