#pragma once

#include <chrono>
#include <cstddef>
#include <QtGlobal>

class QProcess;

namespace tb {

// Every child the application starts leads a session and process group of
// its own, so that whatever it starts in turn (a version manager's shim that
// runs the real server without exec, a `sleep` in a shell script, a login
// shell's startup files) can be ended with it: signals go to the whole group.
//
// The group's id is the child's process id, recorded when it starts. While
// any process of the group lives, the system hands that id to no other
// process, so a group that still has live members is ours to signal.
//
// A child handle that goes away while its group still has live members
// takes them with it (SIGKILL). At quit every group still known is ended:
// SIGTERM, a short grace, SIGKILL.
namespace ChildProcessGroup {

// What a child asked for a short answer (a version line, a search path) may
// write before it is ended and its answer counts as none.
inline constexpr std::size_t probeOutputLimit = 16 * 1024;

// Call before `start`: the child calls setsid() first thing, before any
// other modifier of the process (set before or after this call) runs.
void placeInOwnGroup(QProcess& process);

// The group the child leads; 0 when it was never placed in one or has not
// started. Still known after the child has exited.
qint64 groupOf(const QProcess& process);

// Sends the signal to every process of the group; does nothing for 0.
void signal(qint64 group, int signal);

// Whether a process of the group runs; exited ones waiting to be reaped do
// not count.
bool hasLiveMembers(qint64 group);

// A process's state ('R', 'S', 'Z' ...), parent and process group, from
// /proc/<pid>/stat.
struct ProcessStat {
    char state = 0;
    long long parent = 0;
    long long group = 0;
};
// False when the process is gone, also when it ends between the open and the
// read (/proc then fails the read).
bool readProcessStat(const char* pid, ProcessStat& stat);

// Ends the child and its group now, blocking the calling thread (the
// handle's own): SIGTERM, up to `grace` for every process of the group to
// end, SIGKILL, and the child reaped.
void endNow(QProcess& process, std::chrono::milliseconds grace);

// Ends every group still known, blocking for at most about `grace` plus the
// reaping of the children owned by the calling thread. Runs by itself when
// the application quits.
void endAll(std::chrono::milliseconds grace);

} // namespace ChildProcessGroup
} // namespace tb
