/*
 * Sends each developer-log event to two places: a one-line summary in the system log, and, when
 * developer mode is on and file writes are not stopped, a full record queued on the shared file
 * logger's worker thread. Operations get a fresh UUID and a steady-clock start time, record
 * "<event>.start", and later "<event>.finish" or "<event>.fail" with the elapsed milliseconds. The
 * process shares a never-destroyed logger, a never-destroyed run identifier and an atomic flag
 * that stops file writes. Mode switches go onto the same worker queue, so they stay in order with
 * records already queued.
 */
#include "core/log/DeveloperLog.h"

#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLogSanitizer.h"
#include "core/log/SystemLog.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <random>
#include <typeinfo>

namespace tb {

namespace {

// Read on every call of developerModeEnabled, so a changed setting applies from the next event on.
constexpr const char* developerModeKey = "settings.developerModeEnabled";

// Warnings go out with the error type so that they are not lost among the
// default entries.
SystemLogType systemLogType(DeveloperLogLevel level) {
    switch (level) {
    case DeveloperLogLevel::debug:
        return SystemLogType::debug;
    case DeveloperLogLevel::info:
        return SystemLogType::info;
    case DeveloperLogLevel::warning:
    case DeveloperLogLevel::error:
        return SystemLogType::error;
    }
    // Reached only for a value outside the four enumerators.
    return SystemLogType::info;
}

// The given value wins even when a fallback exists; the fallback is used only when the given value
// is empty and the pointer is non-null. Given "manual" with fallback "timer" yields "manual";
// given nothing with fallback "timer" yields "timer".
template <typename T>
std::optional<T> eitherOr(const std::optional<T>& given, const std::optional<T>* fallback) {
    if (given || !fallback) {
        return given;
    }
    return *fallback;
}

std::optional<std::string> effectiveTrigger(const DeveloperLogEventDetails& details) {
    return eitherOr(details.trigger, details.operation ? &details.operation->trigger : nullptr);
}

std::optional<std::string> effectiveProvider(const DeveloperLogEventDetails& details) {
    return eitherOr(details.provider, details.operation ? &details.operation->provider : nullptr);
}

void writeSystemLog(const std::string& event, DeveloperLogLevel level, const std::string& category,
                    const DeveloperLogEventDetails& details, bool developerMode) {
    // Debug events reach the system log only in developer mode; every other level is written
    // whenever that category's logger has the type enabled.
    if (level == DeveloperLogLevel::debug && !developerMode) {
        return;
    }
    const SystemLogger logger = Log::logger(category);
    const SystemLogType type = systemLogType(level);
    if (logger.isEnabled(type)) {
        logger.write(type, DeveloperLog::summaryLine(event, category, details));
    }
}

} // namespace

// These are the exact texts developerLogLevelFromText accepts; warning is "WARN", not "WARNING".
const char* text(DeveloperLogLevel level) {
    switch (level) {
    case DeveloperLogLevel::debug:
        return "DEBUG";
    case DeveloperLogLevel::info:
        return "INFO";
    case DeveloperLogLevel::warning:
        return "WARN";
    case DeveloperLogLevel::error:
        return "ERROR";
    }
    return "INFO";
}

// Matching is exact and case-sensitive, so "warn" or "WARNING" yields nothing.
std::optional<DeveloperLogLevel> developerLogLevelFromText(std::string_view text) {
    for (auto level : {DeveloperLogLevel::debug, DeveloperLogLevel::info, DeveloperLogLevel::warning,
                       DeveloperLogLevel::error}) {
        if (text == tb::text(level)) {
            return level;
        }
    }
    return std::nullopt;
}

std::string DeveloperLogValue::textForm() const {
    if (const auto* string = std::get_if<std::string>(&storage_)) {
        return *string;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) {
        return std::to_string(*integer);
    }
    // to_chars with no format gives the shortest round-trip text. 3.0 becomes "3", which has only
    // digits, so ".0" is added to give "3.0". 1e20 becomes "1e+20", and "inf" and "nan" contain
    // letters, so those are left as they are.
    if (const auto* number = std::get_if<double>(&storage_)) {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, *number).ptr;
        std::string out(buffer, end);
        if (out.find_first_not_of("-0123456789") == std::string::npos) {
            out += ".0";
        }
        return out;
    }
    // The only remaining alternative is bool.
    return std::get<bool>(storage_) ? "true" : "false";
}

DeveloperLogError DeveloperLogError::from(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangled buffer is malloc'd by the runtime and released with free; when demangling
    // fails, the mangled name is used as it stands.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string typeName = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // The type's own name, as people call it: without its namespaces and
    // enclosing types ("ClientError", not "tb::AppServerClient::ClientError").
    int depth = 0;
    // Scans from the right and counts angle brackets, so "::" inside template arguments is
    // skipped. In "tb::Box<std::string>", the colons of std::string sit at depth 1; the first "::"
    // found at depth 0 is the one after "tb", which leaves "Box<std::string>".
    for (std::size_t i = typeName.size(); i-- > 1;) {
        if (typeName[i] == '>') {
            ++depth;
        } else if (typeName[i] == '<') {
            --depth;
        } else if (depth == 0 && typeName[i] == ':' && typeName[i - 1] == ':') {
            typeName.erase(0, i + 1);
            break;
        }
    }

    std::string description = error.what();
    std::string userDescription = description;
    // If userDescription throws, the what() text already copied stays as the user description.
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error)) {
        try {
            userDescription = userFacing->userDescription();
        } catch (...) {
        }
    }
    return {std::move(typeName), std::move(description), std::move(userDescription)};
}

namespace DeveloperLog {

std::string newUUID() {
    // One engine per thread, seeded once from eight random_device draws, so threads never share
    // generator state and need no lock.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    unsigned char bytes[16];
    // Two 64-bit draws fill the 16 bytes, low byte first.
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t word = engine();
        for (int i = 0; i < 8; ++i) {
            bytes[half * 8 + i] = static_cast<unsigned char>(word >> (8 * i));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[37];
    // 32 upper-case hex digits in 8-4-4-4-12 groups plus four hyphens make 36 characters, so with
    // the terminator they fit the 37-byte buffer.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

const std::string& appRunID() {
    // Never destroyed: events may still arrive while the process ends.
    static const auto* const id = new std::string(newUUID());
    return *id;
}

bool developerModeEnabled() {
    // A missing domain or any exception counts as developer mode off.
    try {
        const auto domain = SettingsDomain::application();
        return domain && domain->boolValue(developerModeKey);
    } catch (...) {
        return false;
    }
}

DeveloperFileLogger& logger() {
    // Never destroyed: events may still arrive from other threads while the
    // process shuts down, and the worker must not outlive its queue.
    static DeveloperFileLogger* const shared =
        new DeveloperFileLogger(DeveloperFileLogger::defaultLogDirectory() / DeveloperFileLogger::fileName);
    return *shared;
}

std::string summaryLine(const std::string& event, const std::string& category,
                        const DeveloperLogEventDetails& details) {
    std::string line;
    // Appended piece by piece: g++ 12 misreads `"x" + std::string` at -O3.
    const auto part = [&line](std::string_view key, std::string_view value) {
        // A space goes before every pair except the first.
        if (!line.empty()) {
            line += ' ';
        }
        line += key;
        line += '=';
        line += value;
    };
    part("event", event);
    part("cat", category);
    // Provider and trigger fall back to the operation's. A typical line is "event=sync.finish
    // cat=net provider=p result=success duration_ms=42 op_id=…".
    if (auto provider = effectiveProvider(details)) {
        part("provider", *provider);
    }
    if (auto trigger = effectiveTrigger(details)) {
        part("trigger", *trigger);
    }
    if (details.result) {
        part("result", *details.result);
    }
    if (details.durationMilliseconds) {
        part("duration_ms", std::to_string(*details.durationMilliseconds));
    }
    if (details.operation) {
        part("op_id", details.operation->id);
    }
    // These three keys always appear in this order. Values are turned into text with textForm and
    // then sanitized; every other field is left out of the summary.
    for (const char* key : {"reason", "error_type", "error_message"}) {
        if (auto it = details.fields.find(key); it != details.fields.end()) {
            part(key, DeveloperLogSanitizer::sanitize(it->second.textForm()));
        }
    }
    if (details.message) {
        part("message", DeveloperLogSanitizer::sanitize(*details.message));
    }
    return line;
}

namespace {
// Read by every thread that records events and written by setFileWritesStopped.
std::atomic<bool> fileWritesStopped{false};
} // namespace

// Once set, any event that reads the flag is no longer queued for the file. The flush then waits
// until everything already queued has run. It must not be called from the logger's worker.
void setFileWritesStopped(bool stopped) {
    fileWritesStopped.store(stopped);
    if (stopped) {
        logger().flush();
    }
}

void eventRecord(const std::string& event, DeveloperLogLevel level, const std::string& category,
                 const DeveloperLogEventDetails& details) {
    try {
        // Read once, so that the system-log and file decisions for this event agree.
        const bool developerMode = developerModeEnabled();
        writeSystemLog(event, level, category, details, developerMode);
        // The system log has already been written; only the file record depends on developer mode
        // and the stop flag.
        if (!developerMode || fileWritesStopped.load()) {
            return;
        }
        const DeveloperLogOperation* operation = details.operation;
        // The logger adds the timestamp and run identifier. The operation's id and parent id are
        // copied into the request.
        logger().enqueueRecord({
            .level = level,
            .category = category,
            .event = event,
            .operationID = operation ? std::optional(operation->id) : std::nullopt,
            .parentOperationID = operation ? operation->parentID : std::nullopt,
            .trigger = effectiveTrigger(details),
            .provider = effectiveProvider(details),
            .durationMilliseconds = details.durationMilliseconds,
            .result = details.result,
            .message = details.message,
            .fields = details.fields,
        });
    } catch (...) {
        // Recording never fails towards the caller.
    }
}

DeveloperLogOperation startOperation(const std::string& event, const std::string& category,
                                     std::optional<std::string> trigger, std::optional<std::string> provider,
                                     const DeveloperLogOperation* parent, const DeveloperLogFields& fields) {
    // A steady-clock start keeps durations unaffected by changes to the wall clock.
    DeveloperLogOperation operation{
        .id = newUUID(),
        .event = event,
        .category = category,
        .trigger = trigger,
        .provider = provider,
        .parentID = parent ? std::optional(parent->id) : std::nullopt,
        .startedAt = std::chrono::steady_clock::now(),
    };
    // The address of the local operation is used only during this call; the returned copy carries
    // the id that finish and fail will record.
    eventRecord(event + ".start", DeveloperLogLevel::info, category,
                {.operation = &operation,
                 .trigger = std::move(trigger),
                 .provider = std::move(provider),
                 .fields = fields});
    return operation;
}

void finishOperation(const DeveloperLogOperation& operation, const DeveloperLogFields& fields,
                     const std::string& result) {
    // The duration runs from startedAt to now and is 0 if the clock reads earlier.
    eventRecord(operation.event + ".finish", DeveloperLogLevel::info, operation.category,
                {.operation = &operation,
                 .trigger = operation.trigger,
                 .provider = operation.provider,
                 .durationMilliseconds = durationMilliseconds(operation.startedAt),
                 .result = result,
                 .fields = fields});
}

void failOperation(const DeveloperLogOperation& operation, const DeveloperLogError& error,
                   const DeveloperLogFields& fields) {
    // Copied so that error_type and error_message replace any caller fields with the same keys.
    DeveloperLogFields failureFields = fields;
    failureFields.insert_or_assign("error_type", DeveloperLogValue(error.typeName));
    // The field gets the user-facing text while the message gets the full description; the summary
    // line sanitizes both.
    failureFields.insert_or_assign("error_message", DeveloperLogValue(error.userDescription));
    eventRecord(operation.event + ".fail", DeveloperLogLevel::error, operation.category,
                {.operation = &operation,
                 .trigger = operation.trigger,
                 .provider = operation.provider,
                 .durationMilliseconds = durationMilliseconds(operation.startedAt),
                 .result = "failure",
                 .message = error.description,
                 .fields = std::move(failureFields)});
}

void failOperation(const DeveloperLogOperation& operation, const std::exception& error,
                   const DeveloperLogFields& fields) {
    failOperation(operation, DeveloperLogError::from(error), fields);
}

std::int64_t durationMilliseconds(std::chrono::steady_clock::time_point since) {
    return durationMilliseconds(since, std::chrono::steady_clock::now());
}

std::int64_t durationMilliseconds(std::chrono::steady_clock::time_point since,
                                  std::chrono::steady_clock::time_point now) {
    using Duration = std::chrono::steady_clock::duration;
    // Equal points also give 0.
    if (now <= since) {
        return 0;
    }
    // Saturates instead of overflowing when the two points are far apart.
    Duration::rep elapsed = 0;
    // On overflow the elapsed count saturates at the duration's maximum. duration_cast then
    // truncates, so with a nanosecond count 1,999,999 ns becomes 1 ms.
    if (__builtin_sub_overflow(now.time_since_epoch().count(), since.time_since_epoch().count(), &elapsed)) {
        elapsed = Duration::max().count();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Duration(elapsed)).count();
}

void modeChanged(bool enabled) {
    // Runs on the file writer's queue, so that a switch on and off in quick
    // succession ends with the files deleted.
    logger().enqueue([enabled] {
        const std::string event = enabled ? "developer_mode.enabled" : "developer_mode.disabled";
        const std::string message = enabled ? "developer mode enabled" : "developer mode disabled";
        // The system-log line uses the new mode, so this event passes the debug check exactly as
        // later events will.
        writeSystemLog(event, DeveloperLogLevel::info, "settings", {.message = message}, enabled);
        if (enabled) {
            // force writes the line even though the logger's own enabled check may not yet see the
            // new setting.
            logger().record({.level = DeveloperLogLevel::info,
                             .category = "settings",
                             .event = event,
                             .message = message},
                            /*force=*/true);
        } else {
            logger().deleteLogFile();
        }
    });
}

} // namespace DeveloperLog
} // namespace tb
