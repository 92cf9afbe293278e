/*
 * Writes developer log records as one compact JSON object per line, rotating the file to a ".1"
 * sibling when the next record would pass the size limit. record builds a DeveloperLogRecord from
 * a Request, encodes it with sanitised texts and escaped slashes, and appends it under fileMutex_,
 * which deleteLogFile also takes. The enqueue methods hand that work to one worker thread that
 * runs items in order; queueMutex_ guards the queue, working_ and stopping_.
 */
#include "core/log/DeveloperFileLogger.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/log/DeveloperLogSanitizer.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace tb {

namespace fs = std::filesystem;

namespace {

// The keys the record itself writes; a field under one of these names is skipped so it cannot
// overwrite them.
constexpr std::array<std::string_view, 12> reservedKeys = {
    "ts",           "level",   "cat",      "event",       "app_run_id", "op_id",
    "parent_op_id", "trigger", "provider", "duration_ms", "result",     "message"};

bool isReserved(const std::string& key) {
    for (auto reserved : reservedKeys) {
        if (key == reserved) {
            return true;
        }
    }
    return false;
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::error_code lastError() {
    return {errno, std::system_category()};
}

// Creates the missing folders of `folder`, owner-only: the log tells what
// the user's agents did.
std::error_code createFolders(const fs::path& folder) {
    // An empty path needs nothing; a relative name such as "Logs" has an empty parent, which ends
    // the recursion, as the root being its own parent does for absolute paths.
    if (folder.empty()) {
        return {};
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
    }
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto error = createFolders(parent)) {
            return error;
        }
    }
    // EEXIST counts as success: another thread or process may have made the folder since the stat
    // above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return lastError();
    }
    return {};
}

// Loops because write may take fewer bytes than asked; EINTR retries, and on any other error the
// bytes already written stay for the caller to undo.
std::error_code writeAll(int descriptor, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        written += static_cast<std::size_t>(count);
    }
    return {};
}

// The escaping of a JSON string: every "/" inside becomes "\/". Outside
// strings compact JSON holds no "/", so the whole text can be scanned.
std::string escapeSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace

// Floor rather than truncation keeps the millisecond fraction in 0 to 999 for times before the
// epoch too; 1234 ms past the epoch gives whole second 1 and fraction 234, so
// 1970-01-01T00:00:01.234Z, always in UTC.
std::string DeveloperLogRecord::timestampText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time.time_since_epoch());
    const auto wholeSeconds = floor<seconds>(milliseconds);
    const auto fraction = (milliseconds - wholeSeconds).count();
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds.count());
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(fraction));
    return buffer;
}

// Optional members appear only when set. A non-finite double field drops the whole record, since
// JSON cannot hold NaN or infinity, and the caller then writes nothing.
std::optional<std::string> DeveloperLogRecord::encodedLine() const {
    nlohmann::json object = nlohmann::json::object();
    object["ts"] = timestamp;
    object["level"] = text(level);
    object["cat"] = category;
    object["event"] = event;
    object["app_run_id"] = appRunID;
    if (operationID) {
        object["op_id"] = *operationID;
    }
    if (parentOperationID) {
        object["parent_op_id"] = *parentOperationID;
    }
    if (trigger) {
        object["trigger"] = *trigger;
    }
    if (provider) {
        object["provider"] = *provider;
    }
    if (durationMilliseconds) {
        object["duration_ms"] = *durationMilliseconds;
    }
    if (result) {
        object["result"] = *result;
    }
    if (message) {
        object["message"] = DeveloperLogSanitizer::sanitize(*message);
    }
    for (const auto& [key, value] : fields) {
        if (isReserved(key)) {
            continue;
        }
        const auto& storage = value.storage();
        if (const auto* string = std::get_if<std::string>(&storage)) {
            object[key] = DeveloperLogSanitizer::sanitize(*string);
        } else if (const auto* integer = std::get_if<std::int64_t>(&storage)) {
            object[key] = *integer;
        } else if (const auto* number = std::get_if<double>(&storage)) {
            if (!std::isfinite(*number)) {
                return std::nullopt;
            }
            object[key] = *number;
        } else {
            object[key] = std::get<bool>(storage);
        }
    }
    // Texts from outside may hold invalid UTF-8: replaced, never thrown.
    return escapeSlashes(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The rotated path appends ".1" to the whole name, so dev.log rotates to dev.log.1; any empty
// function argument falls back to DeveloperLog's values or the system clock.
DeveloperFileLogger::DeveloperFileLogger(fs::path fileURL, EnabledFunction isEnabled, RunIDFunction appRunID,
                                         Clock clock, std::uint64_t maxFileBytes)
    : fileURL_(std::move(fileURL)), rotatedFileURL_(fileURL_.string() + ".1"),
      isEnabled_(std::move(isEnabled)), appRunID_(std::move(appRunID)), clock_(std::move(clock)),
      maxFileBytes_(maxFileBytes) {
    if (!isEnabled_) {
        isEnabled_ = [] {
            return DeveloperLog::developerModeEnabled();
        };
    }
    if (!appRunID_) {
        appRunID_ = [] {
            return DeveloperLog::appRunID();
        };
    }
    if (!clock_) {
        clock_ = [] {
            return std::chrono::system_clock::now();
        };
    }
}

// Setting stopping_ under the queue lock lets the worker finish everything already queued before
// it returns, so the join waits for those records to be written.
DeveloperFileLogger::~DeveloperFileLogger() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

fs::path DeveloperFileLogger::defaultLogDirectory() {
    return LocalQAEnvironment::applicationSupportDirectory(ProcessEnvironment::current(),
                                                           ProcessEnvironment::arguments()) /
           "Tallybrook" / "Logs";
}

bool DeveloperFileLogger::record(const Request& request, bool force) {
    try {
        if (!force && !isEnabled_()) {
            return false;
        }
        // The clock is read under the file lock, so lines reach the file in the order their
        // timestamps were taken.
        std::lock_guard lock(fileMutex_);
        DeveloperLogRecord line{
            .timestamp = DeveloperLogRecord::timestampText(clock_()),
            .level = request.level,
            .category = request.category,
            .event = request.event,
            .appRunID = appRunID_(),
            .operationID = request.operationID,
            .parentOperationID = request.parentOperationID,
            .trigger = request.trigger,
            .provider = request.provider,
            .durationMilliseconds = request.durationMilliseconds,
            .result = request.result,
            .message = request.message,
            .fields = request.fields,
        };
        auto bytes = line.encodedLine();
        if (!bytes) {
            return false;
        }
        bytes->push_back('\n');
        // True only when the whole line was appended; any exception above also gives false.
        return !append(*bytes);
    } catch (...) {
        return false;
    }
}

// Removes the current and rotated files; a missing file or a failed unlink is ignored.
void DeveloperFileLogger::deleteLogFile() {
    std::lock_guard lock(fileMutex_);
    ::unlink(fileURL_.c_str());
    ::unlink(rotatedFileURL_.c_str());
}

std::error_code DeveloperFileLogger::append(const std::string& bytes) {
    // Order matters: folders first so stat and open can work, then rotation, which may move the
    // file away, then creation of a fresh file.
    if (auto error = createFolders(fileURL_.parent_path())) {
        return error;
    }
    if (auto error = rotateIfNeeded(bytes.size())) {
        return error;
    }
    if (::access(fileURL_.c_str(), F_OK) != 0) {
        // Owner-only, like the folders. A failure here shows in the open below.
        const int created = ::open(fileURL_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created >= 0) {
            ::close(created);
        }
    }
    const int descriptor = ::open(fileURL_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) {
        return lastError();
    }
    std::error_code error;
    // The end offset is where a failed write is cut back to; with O_APPEND the bytes go there.
    const off_t start = ::lseek(descriptor, 0, SEEK_END);
    if (start < 0) {
        error = lastError();
    } else {
        error = writeAll(descriptor, bytes);
        if (error) {
            // A record cut midway (a full disk, a size limit) would glue the
            // next one onto it in a line no reader can parse: a record is
            // there whole or not at all.
            [[maybe_unused]] const int cut = ::ftruncate(descriptor, start);
        }
    }
    ::close(descriptor); // a failing close loses nothing we could still save
    return error;
}

// With a 1000-byte limit, a 900-byte file takes a 100-byte record as it is but rotates before a
// 150-byte one. A missing file needs no rotation, so a record larger than the limit still lands
// whole in a fresh file.
std::error_code DeveloperFileLogger::rotateIfNeeded(std::uint64_t incomingBytes) {
    struct stat info {};
    if (::stat(fileURL_.c_str(), &info) != 0) {
        return errno == ENOENT ? std::error_code{} : lastError();
    }
    const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Compared by subtraction: size + incoming could wrap around.
    if (size <= maxFileBytes_ && incomingBytes <= maxFileBytes_ - size) {
        return {};
    }
    std::error_code ignored;
    // The old rotated file is dropped first so the rename has a free name; afterwards the current
    // file is gone and append creates a new one.
    fs::remove(rotatedFileURL_, ignored);
    if (::rename(fileURL_.c_str(), rotatedFileURL_.c_str()) != 0) {
        return lastError();
    }
    return {};
}

// The request moves into the closure, which runs record later on the worker; the captured this
// stays valid because the destructor joins the worker.
void DeveloperFileLogger::enqueueRecord(Request request, bool force) {
    enqueue([this, request = std::move(request), force] { record(request, force); });
}

void DeveloperFileLogger::enqueueDeleteLogFile() {
    enqueue([this] { deleteLogFile(); });
}

void DeveloperFileLogger::enqueue(std::function<void()> work) {
    std::unique_lock lock(queueMutex_);
    // The worker starts at the first enqueue; once stopping_ is set no new one is started.
    if (!worker_.joinable() && !stopping_) {
        try {
            worker_ = std::thread([this] { runWorker(); });
        } catch (...) {
            // No thread to be had: do the work here rather than lose it.
            lock.unlock();
            try {
                work();
            } catch (...) {
            }
            return;
        }
    }
    queue_.push_back(std::move(work));
    lock.unlock();
    queueChanged_.notify_all();
}

void DeveloperFileLogger::flush() {
    std::unique_lock lock(queueMutex_);
    // working_ covers an item already taken off the queue but still running, so an empty queue
    // alone does not end the wait.
    queueChanged_.wait(lock, [this] { return queue_.empty() && !working_; });
}

void DeveloperFileLogger::runWorker() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return; // stopping, and everything queued has run
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        working_ = true;
        // The work runs without the queue lock, so enqueue and flush are not held up by file I/O.
        lock.unlock();
        try {
            work();
        } catch (...) {
            // Logging never fails towards anyone; the next item runs as usual.
        }
        // The closure and its captured request are destroyed before working_ is cleared, so when
        // flush returns the item is fully gone.
        work = nullptr;
        lock.lock();
        working_ = false;
        queueChanged_.notify_all();
    }
}

} // namespace tb
