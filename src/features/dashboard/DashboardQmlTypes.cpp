/*
 * Registers DashboardViewModel for QML under the Tallybrook 1.0 module.
 */
#include "features/dashboard/DashboardViewModel.h"
#include "features/FeatureQml.h"

#include <QtQml>

namespace tb {

void registerDashboardQmlTypes() {
    qmlRegisterType<DashboardViewModel>("Tallybrook", 1, 0, "DashboardViewModel");
}

} // namespace tb
