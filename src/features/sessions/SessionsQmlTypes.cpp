/*
 * Registers the Sessions view models for QML under one module at version 1.0: three types QML can
 * instantiate, and three it may only receive from C++, whose creation from QML fails with the
 * given message.
 */
#include "features/FeatureQml.h"
#include "features/sessions/EventPopoverState.h"
#include "features/sessions/RowListModel.h"
#include "features/sessions/SessionDetailModel.h"
#include "features/sessions/SessionsViewModel.h"

#include <QtQml>

namespace tb {

void registerSessionsQmlTypes() {
    qmlRegisterType<SessionsViewModel>("Tallybrook", 1, 0, "SessionsViewModel");
    qmlRegisterType<EventPopoverState>("Tallybrook", 1, 0, "EventPopoverState");
    qmlRegisterType<EventPopoverGroup>("Tallybrook", 1, 0, "EventPopoverGroup");
    qmlRegisterUncreatableType<SessionDetailModel>("Tallybrook", 1, 0, "SessionDetailModel",
                                                   "made by SessionsViewModel");
    qmlRegisterUncreatableType<RowListModel>("Tallybrook", 1, 0, "RowListModel", "made by a view model");
    // Registered only so QML can refer to the base type, never create it.
    qmlRegisterUncreatableType<BrowsingViewModel>("Tallybrook", 1, 0, "BrowsingViewModel", "a base type");
}

} // namespace tb
