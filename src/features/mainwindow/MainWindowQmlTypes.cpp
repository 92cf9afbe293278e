/*
 * Registers MainWindowModel with QML as the Tallybrook 1.0 type MainWindowModel.
 */
#include "features/FeatureQml.h"
#include "features/mainwindow/MainWindowModel.h"

#include <QtQml>

namespace tb {

void registerMainWindowQmlTypes() {
    qmlRegisterType<MainWindowModel>("Tallybrook", 1, 0, "MainWindowModel");
}

} // namespace tb
