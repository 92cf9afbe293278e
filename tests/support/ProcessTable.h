#pragma once

#include "services/platform/ChildProcessGroup.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tb::test {

// Read straight from /proc, for tests that check which processes are left:
// an exited process that nobody reaped yet (PID 1 of a container may never
// reap) does not count as running.
using ChildProcessGroup::ProcessStat;

inline bool readProcessStat(const std::string& pid, ProcessStat& stat) {
    return ChildProcessGroup::readProcessStat(pid.c_str(), stat);
}

inline bool processRuns(pid_t pid) {
    ProcessStat stat;
    return readProcessStat(std::to_string(pid), stat) && stat.state != 'Z' && stat.state != 'X';
}

// Every running process, with its stat.
inline std::vector<std::pair<pid_t, ProcessStat>> runningProcesses() {
    std::vector<std::pair<pid_t, ProcessStat>> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        ProcessStat stat;
        if (name.find_first_not_of("0123456789") == std::string::npos && readProcessStat(name, stat) &&
            stat.state != 'Z' && stat.state != 'X') {
            running.emplace_back(static_cast<pid_t>(std::stol(name)), stat);
        }
    }
    return running;
}

// The running processes of a process group.
inline std::vector<pid_t> runningMembersOf(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& [pid, stat] : runningProcesses()) {
        if (stat.group == group) {
            members.push_back(pid);
        }
    }
    return members;
}

// A running process and every running process below it.
inline std::vector<pid_t> runningTreeOf(pid_t root) {
    const auto running = runningProcesses();
    std::vector<pid_t> tree;
    if (processRuns(root)) {
        tree.push_back(root);
    }
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (const auto& [pid, stat] : running) {
            if (stat.parent == tree[at]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

// "pid state parent group" for each process, for a failure's message: which
// one was left, and where it belongs.
inline std::string describeProcesses(const std::vector<pid_t>& pids) {
    std::string text;
    for (const pid_t pid : pids) {
        ProcessStat stat;
        text += std::to_string(pid);
        if (readProcessStat(std::to_string(pid), stat)) {
            text += std::string(" ") + stat.state + " parent " + std::to_string(stat.parent) + " group " +
                    std::to_string(stat.group);
        } else {
            text += " gone";
        }
        text += "\n";
    }
    return text;
}

} // namespace tb::test
