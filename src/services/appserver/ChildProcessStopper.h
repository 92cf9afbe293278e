#pragma once

#include "services/platform/DeleteLater.h"
#include "services/platform/ServiceClock.h"

#include <memory>
#include <QProcess>

namespace tb {

// Stops a child and everything in its process group without waiting for
// them: closes the child's input, sends SIGTERM to the group while any of it
// runs, and SIGKILL when some of it still runs after 20 checks 0.1 s apart.
// A child that was never placed in a group of its own is signalled alone,
// through its handle. The handle is deleted once the child has exited and
// its group has ended; its own exit ends the wait at once when nothing else
// of the group is left.
namespace ChildProcessStopper {

void stop(LaterDeleted<QProcess> process, ServiceClock& clock);

// Handles handed to `stop` and not yet deleted (tests wait for none).
int pendingCount();

} // namespace ChildProcessStopper
} // namespace tb
