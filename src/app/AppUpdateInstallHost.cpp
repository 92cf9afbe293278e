/*
 * Passes each update-install request on to the AppEnvironment it was given.
 */
#include "app/AppUpdateInstallHost.h"

#include "app/AppEnvironment.h"

#include <QCoreApplication>

namespace tb {

AppUpdateInstallHost::AppUpdateInstallHost(AppEnvironment& environment, std::function<void()> quit)
    : environment_(environment), quit_(std::move(quit)) {
    if (!quit_) {
        // With no quit supplied, quitting is a queued call, so the application quits from the
        // event loop after the current call returns.
        quit_ = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    }
}

void AppUpdateInstallHost::prepareForInstall(std::function<void()> ready) {
    environment_.prepareForUpdateInstall(std::move(ready));
}

void AppUpdateInstallHost::resumeAfterFailedInstall() {
    environment_.resumeAfterUpdateInstall();
}

void AppUpdateInstallHost::quitAfterInstall() {
    quit_();
}

} // namespace tb
