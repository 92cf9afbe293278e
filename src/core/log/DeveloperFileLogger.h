#pragma once

#include "core/log/DeveloperLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace tb {

// One line of the developer log file.
struct DeveloperLogRecord {
    std::string timestamp{};
    DeveloperLogLevel level = DeveloperLogLevel::info;
    std::string category{};
    std::string event{};
    std::string appRunID{};
    std::optional<std::string> operationID{};
    std::optional<std::string> parentOperationID{};
    std::optional<std::string> trigger{};
    std::optional<std::string> provider{};
    std::optional<std::int64_t> durationMilliseconds{};
    std::optional<std::string> result{};
    std::optional<std::string> message{};
    DeveloperLogFields fields{};

    // One compact JSON object with sorted keys and escaped slashes, without
    // the line feed; the message and string fields sanitized, fields under a
    // reserved key dropped. Nothing when a double is not finite.
    std::optional<std::string> encodedLine() const;

    // The record's time as YYYY-MM-DDTHH:MM:SS.sssZ, in UTC.
    static std::string timestampText(std::chrono::system_clock::time_point time);
};

// Appends developer-log events to a JSON-lines file, keeping one rotated
// copy. Writes are serialised: `record` and `deleteLogFile` never overlap,
// and the queued forms run one at a time, in order, on the logger's own
// worker thread, so a caller never waits for the disk. No error leaves it.
class DeveloperFileLogger {
public:
    static constexpr const char* fileName = "tallybrook-dev.log";
    static constexpr std::uint64_t defaultMaxFileBytes = 20971520; // 20 MiB

    using EnabledFunction = std::function<bool()>;
    using RunIDFunction = std::function<std::string()>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // What a caller hands over for one line; the time and run identifier are
    // added by the logger.
    struct Request {
        DeveloperLogLevel level = DeveloperLogLevel::info;
        std::string category{};
        std::string event{};
        std::optional<std::string> operationID{};
        std::optional<std::string> parentOperationID{};
        std::optional<std::string> trigger{};
        std::optional<std::string> provider{};
        std::optional<std::int64_t> durationMilliseconds{};
        std::optional<std::string> result{};
        std::optional<std::string> message{};
        DeveloperLogFields fields{};
    };

    // Touches no file. Empty functions take the defaults: the developer-mode
    // flag, the process's run identifier and the system clock.
    explicit DeveloperFileLogger(std::filesystem::path fileURL, EnabledFunction isEnabled = {},
                                 RunIDFunction appRunID = {}, Clock clock = {},
                                 std::uint64_t maxFileBytes = defaultMaxFileBytes);
    // Runs what is still queued, then stops the worker.
    ~DeveloperFileLogger();
    DeveloperFileLogger(const DeveloperFileLogger&) = delete;
    DeveloperFileLogger& operator=(const DeveloperFileLogger&) = delete;

    // <data folder>/Tallybrook/Logs, with the QA overrides applied.
    static std::filesystem::path defaultLogDirectory();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::filesystem::path& rotatedFileURL() const { return rotatedFileURL_; }
    std::uint64_t maxFileBytes() const { return maxFileBytes_; }

    // Writes one line now, on the calling thread; true when it was written.
    // Without force, nothing happens while writing is not allowed.
    bool record(const Request& request, bool force = false);

    // Removes the current and the rotated file, ignoring every failure.
    void deleteLogFile();

    // The same two steps, queued on the worker; they return at once.
    void enqueueRecord(Request request, bool force = false);
    void enqueueDeleteLogFile();
    // Queues any other work that must stay in order with the writes.
    void enqueue(std::function<void()> work);

    // Blocks until everything queued so far has run. Not from the worker.
    void flush();

private:
    std::error_code append(const std::string& bytes);
    std::error_code rotateIfNeeded(std::uint64_t incomingBytes);
    void runWorker();

    std::filesystem::path fileURL_;
    std::filesystem::path rotatedFileURL_;
    EnabledFunction isEnabled_;
    RunIDFunction appRunID_;
    Clock clock_;
    std::uint64_t maxFileBytes_;

    // Held for the whole of one record or deletion.
    std::mutex fileMutex_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace tb
