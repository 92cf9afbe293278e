/*
 * Serves tinted icons to QML from an id of the form name/rrggbbaa. It renders the named SVG
 * resource into a transparent image, then recolours every drawn pixel with the requested colour.
 */
#include "features/menubar/MenuBarIconProvider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace tb {

MenuBarIconProvider::MenuBarIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage MenuBarIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Compiled once; it accepts only lowercase names of letters, digits and dots plus exactly
    // eight lowercase hex digits, so uppercase hex is rejected.
    static const QRegularExpression form("^([a-z0-9.]+)/([0-9a-f]{8})$");
    // An invalid or empty requested size falls back to 24x24, and that size is also reported back.
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    if (size) {
        *size = target;
    }
    // Every failure path returns this transparent image at the reported size, never a null image.
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto match = form.match(id);
    if (!match.hasMatch()) {
        return image;
    }
    QSvgRenderer svg(QStringLiteral(":/Tallybrook/menubar/icons/%1.svg").arg(match.captured(1)));
    if (!svg.isValid()) {
        return image;
    }
    const QString hex = match.captured(2);
    // Two hex digits per channel, for example "ff000080" gives red 255, green 0, blue 0, alpha
    // 128.
    const QColor color(hex.mid(0, 2).toInt(nullptr, 16), hex.mid(2, 2).toInt(nullptr, 16),
                       hex.mid(4, 2).toInt(nullptr, 16), hex.mid(6, 2).toInt(nullptr, 16));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    // SourceIn keeps the rendered shape's alpha and replaces its colour, so antialiased edges keep
    // their coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace tb
