#include "core/env/LocalQAEnvironment.h"

#include "core/env/SettingsDomain.h"

// Placeholder until the QA configuration lands: QA mode is always off.
namespace tb {

const char* rawValue(LocalQAStep) { return ""; }
std::optional<LocalQAStep> localQAStepFromRawValue(const std::string&) { return std::nullopt; }
std::optional<LocalQAConfiguration> LocalQAConfiguration::make(const Environment&, const Arguments&) {
    return std::nullopt;
}

namespace LocalQAEnvironment {
std::optional<LocalQAResolvedConfiguration> resolvedConfiguration(const Environment&, const Arguments&) {
    return std::nullopt;
}
std::optional<LocalQAResolvedConfiguration> activeConfiguration(const Environment&, const Arguments&) {
    return std::nullopt;
}
std::filesystem::path homeDirectory(const Environment& environment, const Arguments&) {
    return ProcessEnvironment::homeDirectory(environment);
}
std::filesystem::path applicationSupportDirectory(const Environment& environment, const Arguments& arguments) {
    return homeDirectory(environment, arguments) / ".local" / "share";
}
std::shared_ptr<SettingsDomain> userDefaults(const Environment&, const Arguments&) { return nullptr; }
std::optional<std::filesystem::path> codexHomeDirectory(const Environment&, const Arguments&) {
    return std::nullopt;
}
std::map<std::string, std::string> processEnvironmentOverrides(const Environment&, const Arguments&) {
    return {};
}
std::map<std::string, std::string> applyProcessEnvironmentOverridesIfNeeded(const Environment&,
                                                                            const Arguments&) {
    return {};
}
std::optional<std::string> qaDefaultsSuite(const std::optional<std::string>&) { return std::nullopt; }
} // namespace LocalQAEnvironment
} // namespace tb
