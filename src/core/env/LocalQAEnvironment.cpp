/*
 * Works out whether a scripted QA run is on and which folders, settings suite and steps it uses. A
 * configuration comes from the first usable of three sources: a base64 JSON flag, a JSON file
 * named by a flag, or the TALLYBROOK_QA_* variables when TALLYBROOK_QA_MODE is "1". Each source is
 * turned into a LocalQAResolvedConfiguration, with folder texts trimmed, tilde-expanded and made
 * absolute. Every public function recomputes this from the environment and arguments it is handed,
 * so nothing is cached between calls. LocalQAConfiguration::make turns the active configuration
 * into a step plan, refusal explains why that plan cannot run, and the folder functions fall back
 * to the ordinary locations when QA is off.
 */
#include "core/env/LocalQAEnvironment.h"

#include "core/env/Base64.h"
#include "core/env/BuildInfo.h"
#include "core/env/OutsideFile.h"
#include "core/env/PrivateFile.h"
#include "core/env/SettingsDomain.h"

#include <cerrno>
#include <fcntl.h>
#include <simdjson.h>
#include <string_view>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace tb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view base64Flag = "--tallybrook-qa-config-base64";
// The file flag is a prefix of the base64 flag; launchConfigurationValue accepts a prefix match
// only when '=' follows it, so a base64 argument is never mistaken for the file flag.
constexpr std::string_view fileFlag = "--tallybrook-qa-config";

// Pairs each step with its command-line name; rawValue and localQAStepFromRawValue both scan the
// table below linearly, so a step not listed there can be neither spelled nor parsed.
struct StepEntry {
    LocalQAStep step;
    const char* raw;
};

// Declaration order; the first eight form the default run.
constexpr StepEntry stepTable[] = {
    {LocalQAStep::openDashboard, "open-dashboard"},
    {LocalQAStep::openSettings, "open-settings"},
    {LocalQAStep::openMenuBarHelp, "open-menubar-help"},
    {LocalQAStep::showPopover, "show-popover"},
    {LocalQAStep::refreshAll, "refresh-all"},
    {LocalQAStep::exerciseSettings, "exercise-settings"},
    {LocalQAStep::wait, "wait"},
    {LocalQAStep::snapshot, "snapshot"},
    {LocalQAStep::quit, "quit"},
};

std::vector<LocalQAStep> defaultSteps() {
    std::vector<LocalQAStep> steps;
    for (const auto& entry : stepTable) {
        if (entry.step != LocalQAStep::quit) {
            steps.push_back(entry.step);
        }
    }
    return steps;
}

// Used both for a suite name outside the application's namespace and, under QA mode, for a named
// suite that cannot be opened.
std::string invalidSuiteName() {
    return std::string(BuildInfo::bundleIdentifier) + ".InvalidQA";
}

// The Unicode White_Space class: blanks, line breaks, NEL and the like.
// Ill-formed UTF-8 stops the trimming.
std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // U8_PREV never steps back before `begin`, so the backward scan cannot eat what the
        // forward scan kept.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// An empty value is still returned; the callers that trim treat an empty or blank value as absent.
std::optional<std::string> variable(const Environment& environment, const char* name) {
    if (auto it = environment.find(name); it != environment.end()) {
        return it->second;
    }
    return std::nullopt;
}

// The account's home, not HOME: the overrides set HOME to the QA home at
// start-up, and a "~/..." QA home must still name the same folder afterwards.
std::string expandingTilde(const std::string& path) {
    // Only "~" and "~/..." expand, e.g. "~/qa" becomes "<account home>/qa"; "~user/qa" stays
    // relative and directoryPath resolves it against the working directory.
    if (path == "~" || path.starts_with("~/")) {
        return ProcessEnvironment::accountHomeDirectory().string() + path.substr(1);
    }
    return path;
}

// Absolute and lexically normal, without a trailing separator.
fs::path directoryPath(const std::string& text) {
    fs::path path(text);
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (!error) {
        path = std::move(absolute);
    }
    path = path.lexically_normal();
    // Example: "/tmp/qa/./" normalizes to "/tmp/qa/", whose empty filename is dropped to give
    // "/tmp/qa"; the root "/" has no relative part and is kept. When fs::absolute fails, the
    // relative path is normalized as is.
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

// A missing, empty or all-white-space text gives no path, so that setting falls back to its
// default folder.
std::optional<fs::path> normalizedPath(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string value = trimmed(*text);
    if (value.empty()) {
        return std::nullopt;
    }
    return directoryPath(expandingTilde(value));
}

// Returns the first occurrence in order. The "--flag value" form returns the next argument as it
// stands, even when it is empty or looks like a flag; a bare flag in last place gives nothing, and
// "--flag=" with nothing after it ends the search with nothing, even if a later occurrence has a
// value.
std::optional<std::string> launchConfigurationValue(std::string_view argumentName,
                                                    const Arguments& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == argumentName) {
            if (i + 1 < arguments.size()) {
                return arguments[i + 1];
            }
            continue;
        }
        if (argument.size() > argumentName.size() && argument.starts_with(argumentName) &&
            argument[argumentName.size()] == '=') {
            std::string value = argument.substr(argumentName.size() + 1);
            if (value.empty()) {
                return std::nullopt;
            }
            return value;
        }
    }
    return std::nullopt;
}

// A QA configuration is a small JSON document; the path comes from a flag.
std::optional<std::string> readFile(const std::string& path) {
    // Capped at 1 MiB; any failure (missing, too big, not a regular file) gives nothing and the
    // error is dropped, so that source is simply skipped.
    std::error_code error;
    return OutsideFile::read(path, 1024 * 1024, error);
}

// The JSON document of the launch flags. A key holding null counts as absent.
struct LaunchConfigurationFile {
    std::optional<bool> mode;
    std::optional<std::string> home;
    std::optional<std::string> defaultsSuite;
    std::optional<std::string> outputDirectory;
    std::optional<std::string> codexHome;
    std::optional<std::vector<std::string>> steps;
    std::optional<bool> mockCodexResetCredits;
};

// Each decoder leaves a JSON null as absent and fails on any other wrong type.
bool decodeBool(simdjson::dom::element value, std::optional<bool>& field) {
    // Resetting first means that, for a key present twice, the last value wins, and a later null
    // clears an earlier value.
    field.reset();
    if (value.is_null()) {
        return true;
    }
    bool flag = false;
    if (value.get_bool().get(flag) != simdjson::SUCCESS) {
        return false;
    }
    field = flag;
    return true;
}

bool decodeString(simdjson::dom::element value, std::optional<std::string>& field) {
    field.reset();
    if (value.is_null()) {
        return true;
    }
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        return false;
    }
    field = std::string(text);
    return true;
}

// One element that is not a string fails the whole array; an empty array decodes to a present,
// empty list.
bool decodeStringArray(simdjson::dom::element value, std::optional<std::vector<std::string>>& field) {
    field.reset();
    if (value.is_null()) {
        return true;
    }
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
        return false;
    }
    std::vector<std::string> texts;
    for (simdjson::dom::element element : array) {
        std::string_view text;
        if (element.get_string().get(text) != simdjson::SUCCESS) {
            return false;
        }
        texts.emplace_back(text);
    }
    field = std::move(texts);
    return true;
}

// Strict: a listed key with another JSON type fails the whole document;
// keys not listed are ignored.
std::optional<LaunchConfigurationFile> decodedLaunchConfiguration(const std::string& bytes) {
    // padded_string copies the bytes with the padding simdjson needs past the input; a top level
    // that is an array or a scalar yields nothing.
    simdjson::dom::parser parser;
    simdjson::padded_string padded(bytes);
    simdjson::dom::object object;
    if (parser.parse(padded).get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    LaunchConfigurationFile file;
    for (auto field : object) {
        const std::string_view key = field.key;
        const simdjson::dom::element value = field.value;
        bool ok = true;
        if (key == "mode") {
            ok = decodeBool(value, file.mode);
        } else if (key == "home") {
            ok = decodeString(value, file.home);
        } else if (key == "defaultsSuite") {
            ok = decodeString(value, file.defaultsSuite);
        } else if (key == "outputDirectory") {
            ok = decodeString(value, file.outputDirectory);
        } else if (key == "codexHome") {
            ok = decodeString(value, file.codexHome);
        } else if (key == "steps") {
            ok = decodeStringArray(value, file.steps);
        } else if (key == "mockCodexResetCredits") {
            ok = decodeBool(value, file.mockCodexResetCredits);
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    return file;
}

LocalQAResolvedConfiguration resolvedConfigurationFrom(const LaunchConfigurationFile& file) {
    LocalQAResolvedConfiguration configuration;
    // Without "mode" (or with null) QA is on, so a bare "{}" turns QA on with default folders and
    // steps; only "mode": false resolves to an inactive configuration.
    configuration.isActive = file.mode.value_or(true);
    configuration.homeDirectory = normalizedPath(file.home);
    configuration.defaultsSuite = LocalQAEnvironment::qaDefaultsSuite(file.defaultsSuite);
    configuration.outputDirectory = normalizedPath(file.outputDirectory);
    configuration.codexHomeDirectory = normalizedPath(file.codexHome);
    // A present list keeps its order and duplicates, and blank names are dropped: [" ", ""] gives
    // an empty list, which make treats as no list and so runs the default steps.
    if (file.steps) {
        std::vector<std::string> steps;
        for (const auto& step : *file.steps) {
            if (std::string name = trimmed(step); !name.empty()) {
                steps.push_back(std::move(name));
            }
        }
        configuration.steps = std::move(steps);
    }
    configuration.mockCodexResetCredits = file.mockCodexResetCredits.value_or(false);
    return configuration;
}

// Splits on commas after an overall trim and drops empty pieces: " open-settings, ,snapshot,"
// gives ["open-settings", "snapshot"]. The loop runs while start <= size so that the piece after
// the last comma is read; start then passes the size and the loop ends.
std::optional<std::vector<std::string>> stepNames(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string list = trimmed(*text);
    if (list.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        if (std::string name = trimmed(std::string_view(list).substr(start, comma - start)); !name.empty()) {
            names.push_back(std::move(name));
        }
        start = comma + 1;
    }
    return names;
}

// Lower-cases ASCII only, after trimming: " YES " and "On" are true, while "2", "y" or an absent
// variable are false.
bool boolValue(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    std::string value = trimmed(*text);
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

// The QA home: the active configuration's, else TALLYBROOK_QA_HOME (which
// applies outside QA mode too).
std::optional<fs::path> qaHomeDirectory(const std::optional<LocalQAResolvedConfiguration>& active,
                                        const Environment& environment) {
    // With QA mode off `active` is empty, so TALLYBROOK_QA_HOME alone still redirects the home and
    // data folders.
    if (active && active->homeDirectory) {
        return active->homeDirectory;
    }
    return normalizedPath(variable(environment, "TALLYBROOK_QA_HOME"));
}

// Under QA mode only: the configured Codex home, else .codex in the
// configured home (TALLYBROOK_QA_HOME alone never yields one).
std::optional<fs::path> qaCodexHomeDirectory(const std::optional<LocalQAResolvedConfiguration>& active) {
    if (!active) {
        return std::nullopt;
    }
    if (active->codexHomeDirectory) {
        return active->codexHomeDirectory;
    }
    if (active->homeDirectory) {
        // Example: home "/tmp/qa" with no Codex home gives "/tmp/qa/.codex".
        return *active->homeDirectory / ".codex";
    }
    return std::nullopt;
}

} // namespace

const char* rawValue(LocalQAStep step) {
    for (const auto& entry : stepTable) {
        if (entry.step == step) {
            return entry.raw;
        }
    }
    return "";
}

// Exact and case-sensitive: "Wait" is unknown. The trimming of names happens earlier, in the
// resolvers.
std::optional<LocalQAStep> localQAStepFromRawValue(const std::string& text) {
    for (const auto& entry : stepTable) {
        if (text == entry.raw) {
            return entry.step;
        }
    }
    return std::nullopt;
}

namespace {

// make and refusal both go through this, so the folder that refusal checks is the one the plan
// writes to; the fallback is a folder inside the temporary directory that ProcessEnvironment
// reports for this environment.
fs::path outputDirectoryOf(const LocalQAResolvedConfiguration& resolved, const Environment& environment) {
    return resolved.outputDirectory.value_or(ProcessEnvironment::temporaryDirectory(environment) /
                                             "TallybrookQA");
}

} // namespace

std::optional<LocalQAConfiguration> LocalQAConfiguration::make(const Environment& environment,
                                                               const Arguments& arguments) {
    // make does not look at the output folder; only refusal checks it, and make's nothing stands
    // for both QA off and an unknown step.
    auto resolved = LocalQAEnvironment::activeConfiguration(environment, arguments);
    if (!resolved) {
        return std::nullopt;
    }
    LocalQAConfiguration plan;
    // An absent or empty list, including one emptied by dropping blank names, runs the default
    // steps; quit is never added on its own.
    if (!resolved->steps || resolved->steps->empty()) {
        plan.steps = defaultSteps();
    } else {
        // The first unknown name abandons the whole plan rather than skipping that step.
        for (const auto& name : *resolved->steps) {
            auto step = localQAStepFromRawValue(name);
            if (!step) {
                return std::nullopt; // refusal() says why
            }
            plan.steps.push_back(*step);
        }
    }
    plan.outputDirectory = outputDirectoryOf(*resolved, environment);
    plan.mockCodexResetCredits = resolved->mockCodexResetCredits;
    return plan;
}

std::optional<std::string> LocalQAConfiguration::refusal(const Environment& environment,
                                                         const Arguments& arguments) {
    const auto resolved = LocalQAEnvironment::activeConfiguration(environment, arguments);
    if (!resolved) {
        return std::nullopt;
    }
    std::vector<std::string> reasons;
    std::string unknown;
    std::size_t unknownCount = 0;
    // Unknown names are collected in order and quoted, with duplicates repeated. Example: ["wait",
    // "jump"] gives a single reason of the form unknown QA step "jump" (known steps:
    // open-dashboard, …, quit).
    for (const auto& name : resolved->steps.value_or(std::vector<std::string>{})) {
        if (!localQAStepFromRawValue(name)) {
            unknown += (unknown.empty() ? "\"" : ", \"") + name + "\"";
            ++unknownCount;
        }
    }
    if (unknownCount > 0) {
        std::string known;
        for (const auto& entry : stepTable) {
            known += (known.empty() ? "" : ", ") + std::string(entry.raw);
        }
        reasons.push_back(std::string(unknownCount == 1 ? "unknown QA step " : "unknown QA steps ") + unknown +
                          " (known steps: " + known + ")");
    }
    // A folder that does not exist yet is made owner-only by the run; one that
    // exists must already be, or another user could swap the report.
    const fs::path output = outputDirectoryOf(*resolved, environment);
    struct stat info {};
    // lstat sees a symbolic link at the output path as the link itself; any lstat failure, such as
    // a missing folder, skips the check.
    if (::lstat(output.c_str(), &info) == 0) {
        std::error_code error;
        PrivateFile::checkPrivateFolder(output, error);
        if (error == std::errc::permission_denied) {
            reasons.push_back("the QA output folder " + output.string() +
                              " is writable by other users or belongs to another user");
        } else if (error == std::errc::too_many_symbolic_link_levels) {
            reasons.push_back("the QA output folder " + output.string() + " is a symbolic link");
        } else if (error) {
            reasons.push_back("the QA output folder " + output.string() + " is not a folder");
        }
    }
    if (reasons.empty()) {
        return std::nullopt;
    }
    // Each reason becomes its own line ending in "; no QA run"; reasons is non-empty here, so
    // there is always a final newline to drop.
    std::string text;
    for (const auto& reason : reasons) {
        text += "tallybrook: " + reason + "; no QA run\n";
    }
    text.pop_back();
    return text;
}

namespace LocalQAEnvironment {

std::optional<LocalQAResolvedConfiguration> resolvedConfiguration(const Environment& environment,
                                                                  const Arguments& arguments) {
    // Bad Base64, bad JSON or an unreadable file only skip to the next source.
    if (auto text = launchConfigurationValue(base64Flag, arguments)) {
        if (auto bytes = Base64::decode(*text)) {
            if (auto file = decodedLaunchConfiguration(*bytes)) {
                // A decoded document wins even with "mode": false; the later sources are then not
                // consulted, and activeConfiguration reports QA as off.
                return resolvedConfigurationFrom(*file);
            }
        }
    }
    if (auto path = launchConfigurationValue(fileFlag, arguments)) {
        // The path is tilde-expanded but neither trimmed nor made absolute, so a relative path is
        // read from the working directory.
        if (auto bytes = readFile(expandingTilde(*path))) {
            if (auto file = decodedLaunchConfiguration(*bytes)) {
                return resolvedConfigurationFrom(*file);
            }
        }
    }
    // Only the exact text "1" counts; "true", " 1" or an unset variable leave QA off.
    if (variable(environment, "TALLYBROOK_QA_MODE") != "1") {
        return std::nullopt;
    }
    LocalQAResolvedConfiguration configuration;
    configuration.isActive = true;
    configuration.homeDirectory = normalizedPath(variable(environment, "TALLYBROOK_QA_HOME"));
    configuration.defaultsSuite = qaDefaultsSuite(variable(environment, "TALLYBROOK_QA_DEFAULTS_SUITE"));
    configuration.outputDirectory = normalizedPath(variable(environment, "TALLYBROOK_QA_OUTPUT_DIR"));
    // The plain CODEX_HOME variable is taken as the configured Codex home, so one already set is
    // kept under QA mode; only without it does qaCodexHomeDirectory fall back to <QA home>/.codex.
    configuration.codexHomeDirectory = normalizedPath(variable(environment, "CODEX_HOME"));
    configuration.steps = stepNames(variable(environment, "TALLYBROOK_QA_STEPS"));
    configuration.mockCodexResetCredits =
        boolValue(variable(environment, "TALLYBROOK_QA_MOCK_CODEX_RESET_CREDITS"));
    return configuration;
}

std::optional<LocalQAResolvedConfiguration> activeConfiguration(const Environment& environment,
                                                                const Arguments& arguments) {
    // The isActive test is what makes a flag document with "mode": false count as QA off for every
    // function below.
    auto configuration = resolvedConfiguration(environment, arguments);
    if (configuration && configuration->isActive) {
        return configuration;
    }
    return std::nullopt;
}

fs::path homeDirectory(const Environment& environment, const Arguments& arguments) {
    if (auto home = qaHomeDirectory(activeConfiguration(environment, arguments), environment)) {
        return *home;
    }
    return ProcessEnvironment::homeDirectory(environment);
}

fs::path applicationSupportDirectory(const Environment& environment, const Arguments& arguments) {
    if (auto home = qaHomeDirectory(activeConfiguration(environment, arguments), environment)) {
        return *home / ".local" / "share";
    }
    // XDG_DATA_HOME is used only when non-empty and absolute; a relative value is ignored in
    // favour of <home>/.local/share.
    if (auto data = variable(environment, "XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') {
        return *data;
    }
    return ProcessEnvironment::homeDirectory(environment) / ".local" / "share";
}

std::shared_ptr<SettingsDomain> userDefaults(const Environment& environment, const Arguments& arguments) {
    const auto active = activeConfiguration(environment, arguments);
    // With QA off, the suite comes only from TALLYBROOK_QA_DEFAULTS_SUITE; with QA on, the active
    // configuration's suite comes first and the variable is the fallback.
    std::optional<std::string> suite = active ? active->defaultsSuite : std::nullopt;
    if (!suite) {
        suite = qaDefaultsSuite(variable(environment, "TALLYBROOK_QA_DEFAULTS_SUITE"));
    }
    if (suite) {
        // Outside QA mode the named domain is returned even when it is nullptr; under QA mode a
        // domain that cannot be opened falls through to the InvalidQA suite instead.
        if (auto domain = SettingsDomain::named(*suite, environment); domain || !active) {
            return domain;
        }
    }
    // QA off and no suite named: nullptr, so the standard settings domain applies.
    if (!active) {
        return nullptr;
    }
    // Under QA mode a suite is always named, so the user's own settings stay
    // untouched, even when the named suite cannot be opened.
    return SettingsDomain::named(invalidSuiteName(), environment);
}

std::optional<fs::path> codexHomeDirectory(const Environment& environment, const Arguments& arguments) {
    return qaCodexHomeDirectory(activeConfiguration(environment, arguments));
}

std::map<std::string, std::string> processEnvironmentOverrides(const Environment& environment,
                                                               const Arguments& arguments) {
    // Only HOME and CODEX_HOME are ever overridden, and only under QA mode. Example: home
    // "/tmp/qa" with no Codex home gives HOME=/tmp/qa and CODEX_HOME=/tmp/qa/.codex; a
    // configuration with a Codex home but no home sets CODEX_HOME alone.
    const auto active = activeConfiguration(environment, arguments);
    std::map<std::string, std::string> overrides;
    if (!active) {
        return overrides;
    }
    if (active->homeDirectory) {
        overrides["HOME"] = active->homeDirectory->string();
    }
    if (auto codexHome = qaCodexHomeDirectory(active)) {
        overrides["CODEX_HOME"] = codexHome->string();
    }
    return overrides;
}

std::map<std::string, std::string> applyProcessEnvironmentOverridesIfNeeded(const Environment& environment,
                                                                            const Arguments& arguments) {
    // Writes each override into the live process environment and returns what was set; later tilde
    // expansion still uses the account home, not the new HOME.
    auto overrides = processEnvironmentOverrides(environment, arguments);
    for (const auto& [name, value] : overrides) {
        ProcessEnvironment::setVariable(name, value);
    }
    return overrides;
}

std::optional<std::string> qaDefaultsSuite(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    // Trimmed first, so surrounding blanks do not matter; the prefix includes the dot, so the bare
    // bundle identifier, or one with extra letters appended, becomes the InvalidQA suite.
    std::string suite = trimmed(*name);
    if (suite.empty()) {
        return std::nullopt;
    }
    if (suite.starts_with(std::string(BuildInfo::bundleIdentifier) + ".")) {
        return suite;
    }
    return invalidSuiteName();
}

} // namespace LocalQAEnvironment
} // namespace tb
