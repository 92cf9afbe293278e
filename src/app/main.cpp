#include "core/env/LocalQAEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/UserDefaultsMigration.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    tb::ProcessEnvironment::setArguments(argc, argv);
    // The QA overrides come first: they may move HOME and CODEX_HOME before
    // anything reads a folder or a setting.
    tb::LocalQAEnvironment::applyProcessEnvironmentOverridesIfNeeded(tb::ProcessEnvironment::current(),
                                                                     tb::ProcessEnvironment::arguments());
    tb::UserDefaultsMigration::runIfNeeded();
    QCoreApplication app(argc, argv);
    std::printf("Tallybrook: start-up steps done; the application itself is not built yet.\n");
    return 0;
}
