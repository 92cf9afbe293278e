#include "features/FeatureQml.h"

#include "app/AppEnvironment.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace tb {

void registerFeatureQmlTypes() {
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
    registerFeatureQmlTypes();
    auto* context = engine.rootContext();
    context->setContextProperty("appEnvironment", static_cast<QObject*>(environment));
    context->setContextProperty("localization", static_cast<QObject*>(localization));
    context->setContextProperty("settingsStore", static_cast<QObject*>(settings));
    context->setContextProperty("updater", updater);
}

} // namespace tb
