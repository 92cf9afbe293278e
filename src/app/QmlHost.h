#pragma once

#include <QString>
#include <QUrl>

class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QObject;

namespace tb {

// One QML engine for the popover and every window: an engine per window
// would cost several megabytes each for the same types and imports.
namespace QmlHost {

// The shared engine with the feature types registered and the context
// objects installed: appEnvironment, localization, settingsStore, updater,
// windowManager (showWindow/closeWindow) and appNotifications
// (postRecheckVisibility). Each window's own context adds windowIdentifier,
// and the settings window settingsTabSelection; the popover's adds
// popoverWindow.
QQmlEngine& sharedEngine();

// Replaces the updater every view reads (may be null).
void setUpdater(QObject* updater);

// The root item of the view at `url`, made in `context` (a child of the
// engine's root context) and owned by the caller. A view whose file is
// missing gives an empty item; one that fails to build is logged and gives an
// empty item too, so a window always opens.
QQuickItem* createRootItem(QQmlEngine& engine, const QUrl& url, QQmlContext* context);

} // namespace QmlHost
} // namespace tb
