/*
 * Keeps a single, lazily made QML engine that carries the application-wide context properties, and
 * builds each view's root item in it. A missing or broken view becomes an empty QQuickItem.
 */
#include "app/QmlHost.h"

#include "app/AppEnvironment.h"
#include "app/AppNotifications.h"
#include "app/WindowManager.h"
#include "features/FeatureQml.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtDebug>

namespace tb::QmlHost {

QQmlEngine& sharedEngine() {
    // A function-local static is built once, even if several threads call at the same time. The
    // engine is never deleted, so it lives as long as the process.
    static QQmlEngine* const engine = [] {
        auto* made = new QQmlEngine();
        installFeatureContext(*made, &AppEnvironment::shared(), &LocalizationStore::shared(),
                              &SettingsStore::shared(), nullptr);
        made->rootContext()->setContextProperty("appNotifications", &AppNotifications::shared());
        made->rootContext()->setContextProperty("windowManager", &WindowManager::shared());
        return made;
    }();
    return *engine;
}

void setUpdater(QObject* updater) {
    // Calling this before any view also creates the shared engine.
    sharedEngine().rootContext()->setContextProperty("updater", updater);
}

QQuickItem* createRootItem(QQmlEngine& engine, const QUrl& url, QQmlContext* context) {
    // A "qrc" URL maps to the ":/…" resource path that QFile::exists understands; any other URL is
    // checked as a local file.
    const QString resourcePath =
        url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
    if (url.isEmpty() || !QFile::exists(resourcePath)) {
        return new QQuickItem();
    }
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    QObject* object = component.create(context);
    auto* item = qobject_cast<QQuickItem*>(object);
    // create may produce an object that is not an item; that object is deleted so that it does not
    // leak.
    if (!item) {
        qWarning().noquote() << "view" << url.toString() << "did not build:" << component.errorString();
        delete object;
        return new QQuickItem();
    }
    return item;
}

} // namespace tb::QmlHost
