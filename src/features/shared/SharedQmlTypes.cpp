/*
 * Registers Theme and TextFit as QML singletons, has KeyboardRules register itself, and exposes
 * QuickHoverHelp to QML under the name QuickHoverHelpModel, version 1.0.
 */
#include "features/FeatureQml.h"
#include "features/shared/KeyboardRules.h"
#include "features/shared/QuickHoverHelp.h"
#include "features/shared/TextFit.h"
#include "features/shared/Theme.h"

#include <QtQml>

namespace tb {

void registerSharedQmlTypes() {
    Theme::registerQmlType();
    TextFit::registerQmlType();
    KeyboardRules::registerQmlType();
    qmlRegisterType<QuickHoverHelp>("Tallybrook", 1, 0, "QuickHoverHelpModel");
}

} // namespace tb
