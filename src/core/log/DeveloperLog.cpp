#include "core/log/DeveloperLog.h"

// Placeholder until the developer log lands: events go nowhere.
namespace tb {

const char* text(DeveloperLogLevel level) {
    switch (level) {
    case DeveloperLogLevel::debug: return "DEBUG";
    case DeveloperLogLevel::info: return "INFO";
    case DeveloperLogLevel::warning: return "WARN";
    case DeveloperLogLevel::error: return "ERROR";
    }
    return "INFO";
}
std::optional<DeveloperLogLevel> developerLogLevelFromText(std::string_view) { return std::nullopt; }
std::string DeveloperLogValue::textForm() const { return {}; }
DeveloperLogError DeveloperLogError::from(const std::exception& error) {
    return {"std::exception", error.what(), error.what()};
}

namespace DeveloperLog {
const std::string& appRunID() {
    static const std::string id;
    return id;
}
void eventRecord(const std::string&, DeveloperLogLevel, const std::string&, const DeveloperLogEventDetails&) {}
DeveloperLogOperation startOperation(const std::string& event, const std::string& category,
                                     std::optional<std::string> trigger, std::optional<std::string> provider,
                                     const DeveloperLogOperation* parent, const DeveloperLogFields&) {
    return {{}, event, category, trigger, provider, parent ? std::optional(parent->id) : std::nullopt,
            std::chrono::steady_clock::now()};
}
void finishOperation(const DeveloperLogOperation&, const DeveloperLogFields&, const std::string&) {}
void failOperation(const DeveloperLogOperation&, const DeveloperLogError&, const DeveloperLogFields&) {}
void failOperation(const DeveloperLogOperation&, const std::exception&, const DeveloperLogFields&) {}
std::int64_t durationMilliseconds(std::chrono::steady_clock::time_point) { return 0; }
void modeChanged(bool) {}
bool developerModeEnabled() { return false; }
} // namespace DeveloperLog
} // namespace tb
