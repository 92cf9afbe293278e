/*
 * Registers the History types for QML as Tallybrook 1.0: HistoryViewModel can be created in QML,
 * while DayDetailModel is only reached through the view model that makes it.
 */
#include "features/FeatureQml.h"
#include "features/history/DayDetailModel.h"
#include "features/history/HistoryViewModel.h"

#include <QtQml>

namespace tb {

void registerHistoryQmlTypes() {
    qmlRegisterType<HistoryViewModel>("Tallybrook", 1, 0, "HistoryViewModel");
    qmlRegisterUncreatableType<DayDetailModel>("Tallybrook", 1, 0, "DayDetailModel",
                                               "made by HistoryViewModel");
}

} // namespace tb
