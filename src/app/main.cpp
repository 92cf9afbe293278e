#include "app/AppEnvironment.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/UserDefaultsMigration.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    tb::ProcessEnvironment::setArguments(argc, argv);
    // The QA overrides come first: they may move HOME and CODEX_HOME before
    // anything reads a folder or a setting.
    tb::LocalQAEnvironment::applyProcessEnvironmentOverridesIfNeeded(tb::ProcessEnvironment::current(),
                                                                     tb::ProcessEnvironment::arguments());
    tb::UserDefaultsMigration::runIfNeeded();
    QCoreApplication app(argc, argv);

    // The headless part of the launch: the state, background polling and the
    // first refreshes. The status item and the windows join it later.
    auto& environment = tb::AppEnvironment::shared();
    environment.startBackgroundPolling();
    environment.refreshAll(false, "launch");
    environment.refreshDashboard("internal", nullptr);
    environment.refreshMenuBar(std::nullopt, "launch", nullptr);
    return app.exec();
}
