#pragma once

#include "services/platform/DeleteLater.h"
#include "services/platform/ServiceClock.h"

#include <memory>
#include <QProcess>

namespace tb {

// Stops a child without waiting for it: closes its input, sends SIGTERM
// while it runs, and SIGKILL when it still runs after 20 checks 0.1 s apart.
// Signals go only through the process handle and only while the child runs,
// so a reaped process id that the system handed on is never signalled. The
// handle is deleted once the child has exited.
namespace ChildProcessStopper {

void stop(LaterDeleted<QProcess> process, ServiceClock& clock);

// Handles handed to `stop` and not yet deleted (tests wait for none).
int pendingCount();

} // namespace ChildProcessStopper
} // namespace tb
