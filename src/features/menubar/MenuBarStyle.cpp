#include "features/menubar/MenuBarStyle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace tb {

MenuBarStyle::MenuBarStyle(QObject* parent) : QObject(parent), dark_(paletteIsDark()) {
    if (qApp) {
        qApp->installEventFilter(this);
    }
}

bool MenuBarStyle::paletteIsDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

bool MenuBarStyle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = paletteIsDark();
        if (dark != dark_) {
            dark_ = dark;
            emit changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

QColor MenuBarStyle::background() const {
    return dark_ ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xf2, 0xf2, 0xf4);
}

QColor MenuBarStyle::separator() const {
    return dark_ ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 30);
}

QColor MenuBarStyle::track() const {
    return dark_ ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 26);
}

QColor MenuBarStyle::color(const QString& role) const {
    // The platform's system colours, light then dark.
    struct Pair {
        QColor light;
        QColor dark;
    };
    static const QHash<QString, Pair> table = {
        {"primary", {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)}},
        {"secondary", {QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)}},
        {"tertiary", {QColor(0, 0, 0, 77), QColor(255, 255, 255, 64)}},
        {"blue", {QColor(0x00, 0x7a, 0xff), QColor(0x0a, 0x84, 0xff)}},
        {"accent", {QColor(0x00, 0x7a, 0xff), QColor(0x0a, 0x84, 0xff)}},
        {"orange", {QColor(0xff, 0x95, 0x00), QColor(0xff, 0x9f, 0x0a)}},
        {"red", {QColor(0xff, 0x3b, 0x30), QColor(0xff, 0x45, 0x3a)}},
        {"green", {QColor(0x28, 0xa7, 0x45), QColor(0x32, 0xd7, 0x4b)}},
    };
    const auto found = table.constFind(role);
    const Pair& pair = found == table.constEnd() ? table.value("primary") : *found;
    return dark_ ? pair.dark : pair.light;
}

QString MenuBarStyle::icon(const QString& symbol, const QColor& color) const {
    if (symbol.isEmpty()) {
        return {};
    }
    const QRgb rgba = color.rgba();
    return QStringLiteral("image://menubaricon/%1/%2%3%4%5")
        .arg(symbol)
        .arg(qRed(rgba), 2, 16, QLatin1Char('0'))
        .arg(qGreen(rgba), 2, 16, QLatin1Char('0'))
        .arg(qBlue(rgba), 2, 16, QLatin1Char('0'))
        .arg(qAlpha(rgba), 2, 16, QLatin1Char('0'));
}

int MenuBarStyle::size(const QString& textStyle) const {
    static const QHash<QString, int> sizes = {
        {"title2", 20}, {"title3", 16},  {"headline", 14}, {"subheadline", 12},
        {"body", 13},   {"callout", 13}, {"caption", 11},  {"caption2", 10},
    };
    return sizes.value(textStyle, 13);
}

} // namespace tb
