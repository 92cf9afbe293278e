#include "services/updater/UpdaterFactory.h"

namespace tb::updates {

UpdaterSetup makeUpdaterForRunningCopy(UpdateUserDriver&, UpdateInstallHost&, QObject*) {
    return {nullptr, "the update layer is not part of this build"};
}

void waitForPredecessorIfAsked(const Environment&) {}

} // namespace tb::updates
