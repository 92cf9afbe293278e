#pragma once

#include "core/env/BuildInfo.h"

#include <QObject>
#include <string>

namespace tb {

// The application's process-wide notices. The names are kept for logs.
class AppNotifications : public QObject {
    Q_OBJECT

public:
    static inline const std::string tallybrookRecheckVisibility =
        std::string(BuildInfo::bundleIdentifier) + ".recheckVisibility";

    static AppNotifications& shared();

    // The panel-icon help window's "check again".
    Q_INVOKABLE void postRecheckVisibility() { emit recheckVisibility(); }

signals:
    void recheckVisibility();

private:
    using QObject::QObject;
};

} // namespace tb
