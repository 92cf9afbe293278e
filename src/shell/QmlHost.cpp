/*
 * Adds the shell's own objects to the shared view engine on first use and lets a caller swap the
 * updater that every view reads.
 */
#include "shell/QmlHost.h"

#include "app/AppNotifications.h"
#include "features/FeatureQml.h"
#include "shell/WindowManager.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace tb::QmlHost {

QQmlEngine& sharedEngine() {
    QQmlEngine& shared = sharedViewEngine();
    QQmlContext* root = shared.rootContext();
    // windowManager's presence marks the setup as done, so later calls do not set the properties
    // again.
    if (!root->contextProperty(QStringLiteral("windowManager")).isValid()) {
        root->setContextProperty("appNotifications", &AppNotifications::shared());
        root->setContextProperty("windowManager", &WindowManager::shared());
    }
    return shared;
}

void setUpdater(QObject* updater) {
    sharedEngine().rootContext()->setContextProperty("updater", updater);
}

} // namespace tb::QmlHost
