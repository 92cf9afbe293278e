/*
 * Holds the single process-wide AppNotifications, created at first use and never destroyed.
 */
#include "app/AppNotifications.h"

namespace tb {

AppNotifications& AppNotifications::shared() {
    static AppNotifications* const instance = new AppNotifications();
    return *instance;
}

} // namespace tb
