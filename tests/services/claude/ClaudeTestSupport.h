#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tb::test {

// An executable shell script at `path` with the given body.
inline std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body << "\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

} // namespace tb::test

#include "core/log/SystemLog.h"

#include <mutex>
#include <vector>

namespace tb::test {

// Every system-log line written while it lives (developer-log events arrive
// as their one-line summaries: "event=… cat=… result=…").
class LogCapture {
public:
    LogCapture() {
        Log::setMirror([this](const std::string&, SystemLogType, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { Log::setMirror({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that contain every one of the given pieces.
    std::size_t count(std::initializer_list<std::string> pieces) const {
        std::size_t n = 0;
        for (const auto& line : lines()) {
            bool all = true;
            for (const auto& piece : pieces) {
                all = all && line.find(piece) != std::string::npos;
            }
            n += all ? 1 : 0;
        }
        return n;
    }
    bool contains(const std::string& piece) const {
        for (const auto& line : lines()) {
            if (line.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace tb::test

#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tb::test {

// A task's value or its exception. QCoro 0.8's waitFor never returns from a
// task that throws, so every wait in these tests goes through `outcomeOf`.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The exception as E, or nothing when the task succeeded or threw another type.
    template <class E> std::optional<E> errorAs() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <class T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

template <class T> Outcome<T> outcomeOf(QCoro::Task<T>&& task) {
    return QCoro::waitFor(capture(std::move(task)));
}

} // namespace tb::test
