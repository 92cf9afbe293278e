#pragma once

#include "core/env/ProcessEnvironment.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tb {

class SettingsDomain;

// The steps a scripted QA run can perform.
enum class LocalQAStep {
    openDashboard,
    openSettings,
    openMenuBarHelp,
    showPopover,
    refreshAll,
    exerciseSettings,
    wait,
    snapshot,
    quit,
};

const char* rawValue(LocalQAStep step);
std::optional<LocalQAStep> localQAStepFromRawValue(const std::string& text);

// Whether QA mode is on, and with which folders, suite and steps.
struct LocalQAResolvedConfiguration {
    bool isActive = false;
    std::optional<std::filesystem::path> homeDirectory;
    std::optional<std::string> defaultsSuite;
    std::optional<std::filesystem::path> outputDirectory;
    std::optional<std::filesystem::path> codexHomeDirectory;
    std::optional<std::vector<std::string>> steps;
    bool mockCodexResetCredits = false;

    bool operator==(const LocalQAResolvedConfiguration&) const = default;
};

// The QA run plan that the QA runner executes at launch.
struct LocalQAConfiguration {
    std::filesystem::path outputDirectory;
    std::vector<LocalQAStep> steps;
    bool mockCodexResetCredits = false;

    bool operator==(const LocalQAConfiguration&) const = default;

    // The plan, or nothing when QA mode is off or a step name is unknown.
    static std::optional<LocalQAConfiguration> make(const Environment& environment, const Arguments& arguments);
    // Why a QA run that was asked for cannot run, one "tallybrook: …" line per
    // reason: every unknown step name (with the known ones), and an output
    // folder that exists but is no private folder. Nothing when QA mode is off
    // or the run can start. The entry prints it and starts nothing.
    static std::optional<std::string> refusal(const Environment& environment, const Arguments& arguments);
};

// The one source of the home, data, settings-domain and Codex home folders,
// redirected by the QA mode. Stateless: every call resolves afresh from the
// environment and arguments it is given.
namespace LocalQAEnvironment {

std::optional<LocalQAResolvedConfiguration> resolvedConfiguration(const Environment& environment,
                                                                  const Arguments& arguments);
// The single test of whether QA mode is on.
std::optional<LocalQAResolvedConfiguration> activeConfiguration(const Environment& environment,
                                                                const Arguments& arguments);

std::filesystem::path homeDirectory(const Environment& environment, const Arguments& arguments);
// The data folder (the XDG data home; <home>/.local/share under a QA home).
std::filesystem::path applicationSupportDirectory(const Environment& environment, const Arguments& arguments);
// The QA-aware settings domain, or nullptr when the standard one applies.
std::shared_ptr<SettingsDomain> userDefaults(const Environment& environment, const Arguments& arguments);
std::optional<std::filesystem::path> codexHomeDirectory(const Environment& environment,
                                                        const Arguments& arguments);
std::map<std::string, std::string> processEnvironmentOverrides(const Environment& environment,
                                                               const Arguments& arguments);
std::map<std::string, std::string> applyProcessEnvironmentOverridesIfNeeded(const Environment& environment,
                                                                            const Arguments& arguments);

// The suite-name rule: names in the application's namespace pass, any other
// non-empty name becomes the ".InvalidQA" suite.
std::optional<std::string> qaDefaultsSuite(const std::optional<std::string>& name);

} // namespace LocalQAEnvironment
} // namespace tb
