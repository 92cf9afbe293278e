#pragma once

#include "core/log/DeveloperLog.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tb {

// One developer-log event as the application state wrote it, whole, for
// whoever watches the state's trace (tests, the QA report).
struct AppLogEvent {
    std::string event;
    DeveloperLogLevel level = DeveloperLogLevel::info;
    std::string category;
    std::optional<std::string> operationID;
    std::optional<std::string> parentID;
    std::optional<std::string> trigger;
    std::optional<std::string> provider;
    std::optional<std::int64_t> durationMilliseconds;
    std::optional<std::string> result;
    std::optional<std::string> message;
    DeveloperLogFields fields;

    // The field's text form, or nothing when the event has no such field.
    std::optional<std::string> field(const std::string& key) const;
};

// The application state's path to the developer log: every event goes to
// DeveloperLog and, when one is set, to the observer.
class AppLog {
public:
    using Observer = std::function<void(const AppLogEvent&)>;

    explicit AppLog(Observer observer = {}) : observer_(std::move(observer)) {}

    void event(const std::string& event, DeveloperLogLevel level, const std::string& category,
               const DeveloperLogEventDetails& details = {}) const;
    DeveloperLogOperation start(const std::string& event, const std::string& category,
                                std::optional<std::string> trigger, std::optional<std::string> provider,
                                const DeveloperLogOperation* parent,
                                const DeveloperLogFields& fields = {}) const;
    void finish(const DeveloperLogOperation& operation, const DeveloperLogFields& fields = {},
                const std::string& result = "success") const;
    void fail(const DeveloperLogOperation& operation, const std::exception_ptr& error,
              const DeveloperLogFields& fields = {}) const;
    void fail(const DeveloperLogOperation& operation, const std::exception& error,
              const DeveloperLogFields& fields = {}) const;

    // The description of any thrown value: what() of a std::exception, else a fixed text.
    static std::string describe(const std::exception_ptr& error);
    static DeveloperLogError logError(const std::exception_ptr& error);

    // The type name of an error as the failure events write it: without
    // namespace or enclosing types.
    static std::string typeName(const std::exception_ptr& error);

private:
    void failWith(const DeveloperLogOperation& operation, DeveloperLogError described,
                  const DeveloperLogFields& fields) const;

    Observer observer_;
};

} // namespace tb
