#include "shell/QmlHost.h"

#include "app/AppNotifications.h"
#include "features/FeatureQml.h"
#include "shell/WindowManager.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace tb::QmlHost {

QQmlEngine& sharedEngine() {
    static QQmlEngine* const engine = [] {
        QQmlEngine* shared = &sharedViewEngine();
        shared->rootContext()->setContextProperty("appNotifications", &AppNotifications::shared());
        shared->rootContext()->setContextProperty("windowManager", &WindowManager::shared());
        return shared;
    }();
    return *engine;
}

void setUpdater(QObject* updater) {
    sharedEngine().rootContext()->setContextProperty("updater", updater);
}

} // namespace tb::QmlHost
