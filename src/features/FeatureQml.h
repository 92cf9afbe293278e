#pragma once

class QObject;
class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QUrl;

namespace tb {

class AppEnvironment;
class LocalizationStore;
class SettingsStore;

// Registers every view model type under the QML module "Tallybrook" 1.0;
// safe to call more than once.
void registerFeatureQmlTypes();

// The objects every view reads, under the same names in every engine:
// appEnvironment, localization, settingsStore and updater (may be null).
void installFeatureContext(QQmlEngine& engine, AppEnvironment* environment, LocalizationStore* localization,
                           SettingsStore* settings, QObject* updater);

// One engine for the popover and every window, with the feature types
// registered and the objects above installed (no updater until the shell
// sets one): an engine per window would cost several megabytes each for the
// same types and imports. The shell adds its own objects to it.
QQmlEngine& sharedViewEngine();
bool hasSharedViewEngine();
// Deletes the shared engine, once every object made in it is gone: the last
// step of a quit before the application object goes.
void releaseSharedViewEngine();

// The root item of the view at `url`, made in `context` (a child of the
// engine's root context) and owned by the caller. A view whose file is
// missing gives an empty item; one that fails to build is logged and gives an
// empty item too, so a window always opens.
QQuickItem* createViewRootItem(QQmlEngine& engine, const QUrl& url, QQmlContext* context);

// Each area registers its own types.
void registerSharedQmlTypes();
void registerMenuBarQmlTypes();
void registerMainWindowQmlTypes();
void registerDashboardQmlTypes();
void registerHistoryQmlTypes();
void registerSessionsQmlTypes();
void registerSettingsQmlTypes();
void registerOnboardingQmlTypes();
void registerUpdaterQmlTypes();

} // namespace tb
