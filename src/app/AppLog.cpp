/*
 * Routes the application's developer-log events to DeveloperLog and, when an observer is set,
 * mirrors each one to it as an AppLogEvent. start creates an operation with a new id and logs
 * "<event>.start". finish and fail log "<event>.finish" and "<event>.fail" with the time since
 * that start, so the caller keeps the returned operation between the calls. Errors of any thrown
 * type become a DeveloperLogError by rethrowing the exception_ptr.
 */
#include "app/AppLog.h"

namespace tb {

// A missing key gives nullopt; a present one gives its value's text form.
std::optional<std::string> AppLogEvent::field(const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end()) {
        return std::nullopt;
    }
    return it->second.textForm();
}

void AppLog::event(const std::string& event, DeveloperLogLevel level, const std::string& category,
                   const DeveloperLogEventDetails& details) const {
    // DeveloperLog gets every event first, whether or not an observer is set.
    DeveloperLog::eventRecord(event, level, category, details);
    if (!observer_) {
        return;
    }
    AppLogEvent record{.event = event,
                       .level = level,
                       .category = category,
                       .operationID = details.operation ? std::optional(details.operation->id) : std::nullopt,
                       .parentID = details.operation ? details.operation->parentID : std::nullopt,
                       .trigger = details.trigger,
                       .provider = details.provider,
                       .durationMilliseconds = details.durationMilliseconds,
                       .result = details.result,
                       .message = details.message,
                       .fields = details.fields};
    // A trigger or provider given in the details wins. The operation's own values fill only what
    // the details leave empty, so a start event with trigger "user" tags each later event under
    // it.
    if (details.operation) {
        if (!record.trigger) {
            record.trigger = details.operation->trigger;
        }
        if (!record.provider) {
            record.provider = details.operation->provider;
        }
    }
    observer_(record);
}

DeveloperLogOperation AppLog::start(const std::string& event, const std::string& category,
                                    std::optional<std::string> trigger, std::optional<std::string> provider,
                                    const DeveloperLogOperation* parent,
                                    const DeveloperLogFields& fields) const {
    // startedAt uses the steady clock, so a wall-clock change does not skew the durations logged
    // at finish or fail.
    DeveloperLogOperation operation{.id = DeveloperLog::newUUID(),
                                    .event = event,
                                    .category = category,
                                    .trigger = trigger,
                                    .provider = provider,
                                    .parentID = parent ? std::optional(parent->id) : std::nullopt,
                                    .startedAt = std::chrono::steady_clock::now()};
    // this-> is needed because the parameter named event hides the member function.
    this->event(event + ".start", DeveloperLogLevel::info, category,
                {.operation = &operation, .trigger = trigger, .provider = provider, .fields = fields});
    return operation;
}

void AppLog::finish(const DeveloperLogOperation& operation, const DeveloperLogFields& fields,
                    const std::string& result) const {
    event(operation.event + ".finish", DeveloperLogLevel::info, operation.category,
          {.operation = &operation,
           .trigger = operation.trigger,
           .provider = operation.provider,
           .durationMilliseconds = DeveloperLog::durationMilliseconds(operation.startedAt),
           .result = result,
           .fields = fields});
}

DeveloperLogError AppLog::logError(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to see the stored type. A std::exception goes through
        // DeveloperLogError::from; anything else gets fixed "unknown" texts.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return DeveloperLogError::from(e);
    } catch (...) {
        return {"unknown", "unknown error", "unknown error"};
    }
}

std::string AppLog::describe(const std::exception_ptr& error) {
    return logError(error).description;
}

std::string AppLog::typeName(const std::exception_ptr& error) {
    return logError(error).typeName;
}

void AppLog::failWith(const DeveloperLogOperation& operation, DeveloperLogError described,
                      const DeveloperLogFields& fields) const {
    // Works on a copy, so the caller's fields stay as they were. insert_or_assign overwrites any
    // error_type or error_message the caller passed.
    DeveloperLogFields failureFields = fields;
    failureFields.insert_or_assign("error_type", DeveloperLogValue(described.typeName));
    failureFields.insert_or_assign("error_message", DeveloperLogValue(described.userDescription));
    // The event's message carries description, while the error_message field carries
    // userDescription.
    event(operation.event + ".fail", DeveloperLogLevel::error, operation.category,
          {.operation = &operation,
           .trigger = operation.trigger,
           .provider = operation.provider,
           .durationMilliseconds = DeveloperLog::durationMilliseconds(operation.startedAt),
           .result = "failure",
           .message = described.description,
           .fields = failureFields});
}

void AppLog::fail(const DeveloperLogOperation& operation, const std::exception_ptr& error,
                  const DeveloperLogFields& fields) const {
    failWith(operation, logError(error), fields);
}

// For an exception object at hand, with no exception_ptr to rethrow.
void AppLog::fail(const DeveloperLogOperation& operation, const std::exception& error,
                  const DeveloperLogFields& fields) const {
    failWith(operation, DeveloperLogError::from(error), fields);
}

} // namespace tb
