#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/platform/ChildProcessGroup.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// Runs one short-lived child to its end or to its deadline, blocking the
// calling thread. Standard input is the null device; standard error too unless
// it is read. Output is drained while the child runs, so a chatty child never
// stalls on a full pipe, and never past a bound: a child that writes more is
// ended there and gives nothing. The child leads a process group of its own; when it
// overruns, the group is asked to terminate, then killed, and the child is
// always reaped. What it leaves running after it exits is ended the same way.
class ClaudeChildProcess {
public:
    struct Result {
        bool started = false;
        bool timedOut = false;
        // It wrote more than the bound and was ended.
        bool outputOverLimit = false;
        // Set only when the child exited normally.
        std::optional<int> exitCode;
        std::string standardOutput;
        std::string standardError;
    };

    struct Options {
        std::chrono::milliseconds deadline{2000};
        bool readStandardError = false;
        // How long a terminated child gets before it is killed.
        std::chrono::milliseconds terminateGrace{500};
        // Of both streams together.
        std::size_t maximumOutputBytes = ChildProcessGroup::probeOutputLimit;
    };

    // `program` must be an absolute path; anything else is refused unstarted.
    static Result run(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment, const Options& options);
};

} // namespace tb
