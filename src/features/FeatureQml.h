#pragma once

class QQmlEngine;
class QObject;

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
