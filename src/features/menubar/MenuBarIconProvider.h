#pragma once

#include <QQuickImageProvider>

namespace tb {

// The menu bar's symbols, tinted: "image://menubaricon/<name>/<rrggbbaa>"
// draws icons/<name>.svg in that colour at the requested size. (Qt 6.4's
// tinting IconImage leaks every image it tints.)
class MenuBarIconProvider : public QQuickImageProvider {
public:
    static constexpr const char* scheme = "menubaricon";

    MenuBarIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace tb
