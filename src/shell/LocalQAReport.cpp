/*
 * Converts LocalQAReport to and from JSON with nlohmann::json and stores it in a private folder.
 * The encode helpers turn each nested struct into an object. encoded assembles the top-level
 * object, adding optional members only when they are set. decoded reverses this through member,
 * which requires the key, and optionalMember, which tolerates its absence, and rethrows any json
 * exception as std::runtime_error. write checks the folder and then replaces the file atomically
 * with encoded's text through PrivateFile.
 */
#include "shell/LocalQAReport.h"

#include "core/env/PrivateFile.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

namespace tb {

namespace {

using nlohmann::json;

json encode(const LocalQASettingsReport& settings) {
    return json{{"language", settings.language},
                {"enabledProviders", settings.enabledProviders},
                {"menuBarIconProviders", settings.menuBarIconProviders},
                {"menuBarLabelStyle", settings.menuBarLabelStyle},
                {"quotaDisplayMode", settings.quotaDisplayMode},
                {"showDockIconForWindows", settings.showDockIconForWindows},
                {"developerModeEnabled", settings.developerModeEnabled},
                {"pollIntervalSeconds", settings.pollIntervalSeconds}};
}

// The identifier key appears only when the window has one, and decoded reads it back as absent.
json encode(const LocalQAWindowReport& window) {
    json object{
        {"title", window.title}, {"isVisible", window.isVisible}, {"isKeyWindow", window.isKeyWindow}};
    if (window.identifier) {
        object["identifier"] = *window.identifier;
    }
    return object;
}

json encode(const LocalQAMenuBarReport& menuBar) {
    return json{{"codexEvents", menuBar.codexEvents},       {"codexSessions", menuBar.codexSessions},
                {"codexTokens", menuBar.codexTokens},       {"claudeEvents", menuBar.claudeEvents},
                {"claudeSessions", menuBar.claudeSessions}, {"claudeTokens", menuBar.claudeTokens}};
}

// at throws out_of_range on a missing key and get throws type_error on a wrong type; decoded turns
// both json exceptions into runtime_error.
template <class T> T member(const json& object, const char* key) {
    return object.at(key).get<T>();
}

// An absent key gives nullopt, but a key present with null throws type_error for a string, so
// "lastError": null counts as malformed.
template <class T> std::optional<T> optionalMember(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    return found->get<T>();
}

} // namespace

std::string LocalQAReport::encoded() const {
    // nlohmann's objects are ordered maps: every object comes out sorted.
    json object{{"generatedAt", generatedAt},
                {"pid", pid},
                {"bundleIdentifier", bundleIdentifier},
                {"qaSteps", qaSteps},
                {"databasePath", databasePath},
                {"developerLogPath", developerLogPath},
                {"statusItemVisibility", statusItemVisibility},
                {"settings", encode(settings)},
                {"windows", json::array()}};
    for (const auto& window : windows) {
        // windows starts as an empty array, so the key is present even when no window is reported.
        object["windows"].push_back(encode(window));
    }
    if (lastError) {
        object["lastError"] = *lastError;
    }
    if (menuBar) {
        object["menuBar"] = encode(*menuBar);
    }
    // Indents by two spaces and keeps non-ASCII characters as UTF-8. Invalid UTF-8 is replaced
    // with U+FFFD instead of throwing, and the output ends with a newline.
    return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Keys the struct does not know are ignored. A parse error, a missing required key or a mistyped
// value throws runtime_error prefixed "Malformed QA report: ".
LocalQAReport LocalQAReport::decoded(const std::string& text) {
    try {
        const json object = json::parse(text);
        LocalQAReport report;
        report.generatedAt = member<std::string>(object, "generatedAt");
        report.pid = member<std::int64_t>(object, "pid");
        report.bundleIdentifier = member<std::string>(object, "bundleIdentifier");
        report.qaSteps = member<std::vector<std::string>>(object, "qaSteps");
        report.databasePath = member<std::string>(object, "databasePath");
        report.developerLogPath = member<std::string>(object, "developerLogPath");
        report.statusItemVisibility = member<std::string>(object, "statusItemVisibility");
        report.lastError = optionalMember<std::string>(object, "lastError");
        const json& settings = object.at("settings");
        report.settings = {
            .language = member<std::string>(settings, "language"),
            .enabledProviders = member<std::vector<std::string>>(settings, "enabledProviders"),
            .menuBarIconProviders = member<std::vector<std::string>>(settings, "menuBarIconProviders"),
            .menuBarLabelStyle = member<std::string>(settings, "menuBarLabelStyle"),
            .quotaDisplayMode = member<std::string>(settings, "quotaDisplayMode"),
            .showDockIconForWindows = member<bool>(settings, "showDockIconForWindows"),
            .developerModeEnabled = member<bool>(settings, "developerModeEnabled"),
            .pollIntervalSeconds = member<std::int64_t>(settings, "pollIntervalSeconds"),
        };
        for (const json& window : object.at("windows")) {
            report.windows.push_back({.title = member<std::string>(window, "title"),
                                      .identifier = optionalMember<std::string>(window, "identifier"),
                                      .isVisible = member<bool>(window, "isVisible"),
                                      .isKeyWindow = member<bool>(window, "isKeyWindow")});
        }
        // menuBar is optional as a whole, but once present all six counters are required.
        if (const auto menuBar = object.find("menuBar"); menuBar != object.end()) {
            report.menuBar = LocalQAMenuBarReport{
                .codexEvents = member<std::int64_t>(*menuBar, "codexEvents"),
                .codexSessions = member<std::int64_t>(*menuBar, "codexSessions"),
                .codexTokens = member<std::int64_t>(*menuBar, "codexTokens"),
                .claudeEvents = member<std::int64_t>(*menuBar, "claudeEvents"),
                .claudeSessions = member<std::int64_t>(*menuBar, "claudeSessions"),
                .claudeTokens = member<std::int64_t>(*menuBar, "claudeTokens"),
            };
        }
        return report;
    } catch (const json::exception& error) {
        throw std::runtime_error(std::string("Malformed QA report: ") + error.what());
    }
}

void LocalQAReport::write(const std::filesystem::path& folder) const {
    std::error_code error;
    // A creation error skips the ownership check, and either failure throws before any file is
    // touched.
    PrivateFile::createPrivateDirectories(folder, error);
    if (!error) {
        PrivateFile::checkPrivateFolder(folder, error);
    }
    if (error) {
        throw std::system_error(error, "Cannot use the QA output folder " + folder.string());
    }
    const auto file = folder / fileName;
    // The report always lands under the fixed name app-state.json inside the folder.
    PrivateFile::writeAtomically(file, encoded(), error);
    if (error) {
        throw std::system_error(error, "Cannot write the QA report " + file.string());
    }
}

} // namespace tb
