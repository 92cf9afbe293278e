/*
 * Registers the settings view models with QML under the module Tallybrook 1.0; this must run
 * before any QML that imports them is loaded.
 */
#include "features/FeatureQml.h"
#include "features/settings/AdvancedSettingsModel.h"
#include "features/settings/GeneralSettingsModel.h"
#include "features/settings/HistoryRootPickerModel.h"
#include "features/settings/PricingCatalogModel.h"
#include "features/settings/SettingsTabSelection.h"

#include <QtQml>

namespace tb {

void registerSettingsQmlTypes() {
    qmlRegisterType<SettingsTabSelection>("Tallybrook", 1, 0, "SettingsTabSelection");
    qmlRegisterType<GeneralSettingsModel>("Tallybrook", 1, 0, "GeneralSettingsModel");
    qmlRegisterType<AdvancedSettingsModel>("Tallybrook", 1, 0, "AdvancedSettingsModel");
    qmlRegisterType<HistoryRootPickerModel>("Tallybrook", 1, 0, "HistoryRootPickerModel");
    // QML can name this type but cannot create it; the string is the error that QML reports when
    // it tries.
    qmlRegisterUncreatableType<PricingCatalogModel>("Tallybrook", 1, 0, "PricingCatalogModel",
                                                    "handed out by the Advanced tab");
}

} // namespace tb
