/*
 * Registers the updater's QML types in module Tallybrook 1.0. The release-notes model can be
 * created in QML, while the view model must be supplied from C++.
 */
#include "features/FeatureQml.h"
#include "features/updater/ReleaseNotesModel.h"
#include "features/updater/UpdateWindowViewModel.h"

#include <QQmlEngine>

namespace tb {

void registerUpdaterQmlTypes() {
    qmlRegisterType<ReleaseNotesModel>("Tallybrook", 1, 0, "ReleaseNotesModel");
    qmlRegisterUncreatableType<UpdateWindowViewModel>("Tallybrook", 1, 0, "UpdateWindowViewModel",
                                                      "made by the update window");
}

} // namespace tb
