#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tb {

class DeveloperFileLogger;

enum class DeveloperLogLevel { debug, info, warning, error };

// "DEBUG", "INFO", "WARN", "ERROR".
const char* text(DeveloperLogLevel level);
std::optional<DeveloperLogLevel> developerLogLevelFromText(std::string_view text);

// The value of an event field: a text, a 64-bit integer, a double or a Bool.
class DeveloperLogValue {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool>;

    DeveloperLogValue(std::string value) : storage_(std::move(value)) {}
    DeveloperLogValue(const char* value) : storage_(std::string(value ? value : "")) {}
    DeveloperLogValue(std::string_view value) : storage_(std::string(value)) {}
    DeveloperLogValue(bool value) : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    DeveloperLogValue(T value) : storage_(clampInteger(value)) {}
    template <std::floating_point T>
    DeveloperLogValue(T value) : storage_(static_cast<double>(value)) {}

    const Storage& storage() const { return storage_; }
    bool operator==(const DeveloperLogValue&) const = default;

    // A text unchanged, an integer in decimal, a double in its shortest
    // round-trip form with ".0" kept on whole numbers, a Bool as true/false.
    std::string textForm() const;

private:
    template <std::integral T>
    static std::int64_t clampInteger(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            return value > static_cast<T>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(value);
        } else {
            return static_cast<std::int64_t>(value);
        }
    }

    Storage storage_;
};

using DeveloperLogFields = std::map<std::string, DeveloperLogValue>;

// One timed piece of work: a start event, then a finish or a fail event.
struct DeveloperLogOperation {
    std::string id{}; // random UUID, canonical upper-case form
    std::string event{};
    std::string category{};
    std::optional<std::string> trigger{};
    std::optional<std::string> provider{};
    std::optional<std::string> parentID{};
    std::chrono::steady_clock::time_point startedAt{};
};

// What a failed operation reports of its error: the concrete type's name,
// the full description, and the user-facing description.
struct DeveloperLogError {
    std::string typeName;
    std::string description;
    std::string userDescription;

    // Type name demangled from the dynamic type; both descriptions from what(),
    // unless the error is a UserFacingError.
    static DeveloperLogError from(const std::exception& error);
};

// Errors whose text for people differs from their full description.
class UserFacingError {
public:
    virtual ~UserFacingError() = default;
    virtual std::string userDescription() const = 0;
};

// Optional context of an event; designated initializers keep call sites short:
//   DeveloperLog::eventRecord("scan.skip", DeveloperLogLevel::info, "importer",
//                             {.trigger = "manual", .fields = {{"reason", "onboarding"}}});
struct DeveloperLogEventDetails {
    const DeveloperLogOperation* operation = nullptr;
    // Every member has an initializer, so g++ 12 accepts partial designated
    // initializers under -Wextra.
    std::optional<std::string> trigger{};
    std::optional<std::string> provider{};
    std::optional<std::int64_t> durationMilliseconds{};
    std::optional<std::string> result{};
    std::optional<std::string> message{};
    DeveloperLogFields fields{};
};

// The program's own trace. Every call is cheap and never blocks on file
// input or output; none reports an error. Callable from any thread.
namespace DeveloperLog {

// Identifies this launch; the same for every event of the process.
const std::string& appRunID();

void eventRecord(const std::string& event, DeveloperLogLevel level, const std::string& category,
                 const DeveloperLogEventDetails& details = {});

DeveloperLogOperation startOperation(const std::string& event, const std::string& category,
                                     std::optional<std::string> trigger = std::nullopt,
                                     std::optional<std::string> provider = std::nullopt,
                                     const DeveloperLogOperation* parent = nullptr,
                                     const DeveloperLogFields& fields = {});

// Records "<event>.finish" at info level with the operation's duration and
// the result word ("success" unless given).
void finishOperation(const DeveloperLogOperation& operation, const DeveloperLogFields& fields = {},
                     const std::string& result = "success");

void failOperation(const DeveloperLogOperation& operation, const DeveloperLogError& error,
                   const DeveloperLogFields& fields = {});
void failOperation(const DeveloperLogOperation& operation, const std::exception& error,
                   const DeveloperLogFields& fields = {});

// Whole milliseconds since a time point; 0 for a time point in the future.
std::int64_t durationMilliseconds(std::chrono::steady_clock::time_point since);
// The same, measured up to `now`.
std::int64_t durationMilliseconds(std::chrono::steady_clock::time_point since,
                                  std::chrono::steady_clock::time_point now);

// Stopping writes what is queued for the log file, then sends every later
// event to the system log only (the uninstall is about to delete the file's
// folder).
void setFileWritesStopped(bool stopped);

// Called each time the user turns developer mode on or off.
void modeChanged(bool enabled);

// Whether developer mode is on: the Bool under "settings.developerModeEnabled"
// of the application's settings domain, read afresh.
bool developerModeEnabled();

// The shared writer of the developer log file, made on first use.
DeveloperFileLogger& logger();

// The one-line form of an event in the system log: "event=… cat=… …", with
// the "reason", "error_type" and "error_message" fields and the message
// sanitized.
std::string summaryLine(const std::string& event, const std::string& category,
                        const DeveloperLogEventDetails& details);

// A random (version 4) UUID in its canonical upper-case form.
std::string newUUID();

} // namespace DeveloperLog
} // namespace tb
