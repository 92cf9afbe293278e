/*
 * Wires the app's QML side together. Type registration runs once per process, the shared objects
 * go on an engine's root context, and one engine is built on first request and kept in a
 * function-local slot until it is released explicitly. Building a view always yields an item,
 * falling back to an empty one.
 */
#include "features/FeatureQml.h"

#include "app/AppEnvironment.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtDebug>
#include <QUrl>
#include <utility>

namespace tb {

void registerFeatureQmlTypes() {
    // A function-local static initialiser runs the registrations once, and thread-safely, however
    // many callers arrive.
    static const bool registered = [] {
        registerSharedQmlTypes();
        registerMenuBarQmlTypes();
        registerMainWindowQmlTypes();
        registerDashboardQmlTypes();
        registerHistoryQmlTypes();
        registerSessionsQmlTypes();
        registerSettingsQmlTypes();
        registerOnboardingQmlTypes();
        registerUpdaterQmlTypes();
        return true;
    }();
    (void)registered;
}

void installFeatureContext(QQmlEngine& engine, AppEnvironment* environment, LocalizationStore* localization,
                           SettingsStore* settings, QObject* updater) {
    // Registering here means any engine set up this way has the types before its first view loads.
    registerFeatureQmlTypes();
    auto* context = engine.rootContext();
    context->setContextProperty("appEnvironment", static_cast<QObject*>(environment));
    context->setContextProperty("localization", static_cast<QObject*>(localization));
    context->setContextProperty("settingsStore", static_cast<QObject*>(settings));
    context->setContextProperty("updater", updater);
}

namespace {
// A slot rather than a static engine, so the engine can be deleted and tested for without building
// one.
QQmlEngine*& sharedEngineSlot() {
    static QQmlEngine* engine = nullptr;
    return engine;
}
} // namespace

QQmlEngine& sharedViewEngine() {
    QQmlEngine*& engine = sharedEngineSlot();
    if (!engine) {
        engine = new QQmlEngine();
        installFeatureContext(*engine, &AppEnvironment::shared(), &LocalizationStore::shared(),
                              &SettingsStore::shared(), nullptr);
    }
    return *engine;
}

bool hasSharedViewEngine() {
    return sharedEngineSlot() != nullptr;
}

// std::exchange clears the slot before the delete, so hasSharedViewEngine is false afterwards and
// a later sharedViewEngine builds a fresh engine.
void releaseSharedViewEngine() {
    // The engine's destructor stops its loader thread, which may still be
    // compiling a view: it must not run on into the static destruction.
    delete std::exchange(sharedEngineSlot(), nullptr);
}

QQuickItem* createViewRootItem(QQmlEngine& engine, const QUrl& url, QQmlContext* context) {
    // A qrc URL maps to the colon-prefixed resource path that QFile reads, e.g.
    // qrc:/views/Main.qml to :/views/Main.qml; any other URL is taken as a local file.
    const QString resourcePath =
        url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
    if (url.isEmpty() || !QFile::exists(resourcePath)) {
        return new QQuickItem();
    }
    // PreferSynchronous asks for the component to be compiled within this call when it can, so
    // create usually sees it ready.
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    QObject* object = component.create(context);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        qWarning().noquote() << "view" << url.toString() << "did not build:" << component.errorString();
        // A root object that is not an item has no other owner here, so it is deleted before the
        // empty fallback is returned.
        delete object;
        return new QQuickItem();
    }
    return item;
}

} // namespace tb
