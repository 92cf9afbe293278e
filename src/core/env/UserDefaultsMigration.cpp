#include "core/env/UserDefaultsMigration.h"

#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperLog.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tb {

namespace {

// A text held by the build information under `key`; any other kind of value
// counts as absent.
std::optional<std::string> infoText(const nlohmann::json* infoDictionary, const char* key) {
    if (!infoDictionary || !infoDictionary->is_object()) {
        return std::nullopt;
    }
    auto it = infoDictionary->find(key);
    if (it == infoDictionary->end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

void UserDefaultsMigration::runIfNeeded() {
    runIfNeeded(ProcessEnvironment::current(), ProcessEnvironment::arguments(), &BuildInfo::infoDictionary(),
                std::cerr);
}

void UserDefaultsMigration::runIfNeeded(const Environment& environment, const Arguments& arguments,
                                        const nlohmann::json* infoDictionary, std::ostream& standardError) {
    if (LocalQAEnvironment::activeConfiguration(environment, arguments)) {
        return;
    }
    auto defaults = LocalQAEnvironment::userDefaults(environment, arguments);
    if (!defaults) {
        defaults = SettingsDomain::standard(environment);
    }
    if (!defaults) {
        return;
    }
    // The domain stays open for the rest of the process, so that the settings
    // the application opens next are this very domain: when the migration's
    // first write set a damaged file aside, a domain opened afresh would read
    // the new file and never learn that the user's settings were reset.
    static std::shared_ptr<SettingsDomain> keptOpen;
    keptOpen = defaults;
    runIfNeeded(false, infoDictionary, *defaults, legacyDomainPath(environment), standardError);
}

void UserDefaultsMigration::runIfNeeded(bool qaActive, const nlohmann::json* infoDictionary,
                                        SettingsDomain& defaults,
                                        const std::filesystem::path& legacyDomainFile,
                                        std::ostream& standardError) {
    // A QA run works on a throwaway suite: leaving every marker alone lets the
    // next normal launch still migrate.
    if (qaActive) {
        return;
    }
    migrateFromLegacyBundleID(defaults, legacyDomainFile, standardError);
    migrateUpdateFeedURL(defaults, infoDictionary);
}

std::filesystem::path UserDefaultsMigration::legacyDomainPath(const Environment& environment) {
    return SettingsDomain::directory(environment).parent_path() / "Lanternfen" /
           (std::string(legacyBundleIdentifier) + ".json");
}

void UserDefaultsMigration::migrateFromLegacyBundleID(SettingsDomain& defaults,
                                                      const std::filesystem::path& legacyDomainFile,
                                                      std::ostream& standardError) {
    if (defaults.boolValue(legacyMigrationDoneKey)) {
        return;
    }
    // Read only: a missing or unreadable file reads as an empty domain, and
    // nothing here may write to it.
    const std::shared_ptr<const SettingsDomain> legacy = SettingsDomain::atPath(legacyDomainFile);
    const std::vector<std::string> keys = legacy->keys();
    if (keys.empty()) {
        defaults.set(legacyMigrationDoneKey, true);
        return;
    }

    int copied = 0;
    for (const std::string& key : keys) {
        if (key == legacyMigrationDoneKey || defaults.contains(key)) {
            continue;
        }
        auto value = legacy->object(key);
        if (!value) {
            continue;
        }
        defaults.set(key, std::move(*value));
        ++copied;
    }
    defaults.set(legacyMigrationDoneKey, true);

    if (copied > 0) {
        DeveloperLogEventDetails details;
        details.result = "success";
        details.fields = {{"copied", copied}, {"legacy_bundle_id", std::string(legacyBundleIdentifier)}};
        DeveloperLog::eventRecord("settings.user_defaults_migration.finish", DeveloperLogLevel::info,
                                  "settings", details);
        const std::string line = "[UserDefaultsMigration] copied " + std::to_string(copied) + " keys from " +
                                 std::string(legacyBundleIdentifier) + "\n";
        standardError << line << std::flush;
    }
}

void UserDefaultsMigration::migrateUpdateFeedURL(SettingsDomain& defaults,
                                                 const nlohmann::json* infoDictionary) {
    if (defaults.boolValue(updateFeedURLMigrationDoneKey)) {
        return;
    }
    // Only the build decides here: a store build never runs the updater, so
    // its feed setting is left alone whatever the environment says.
    const std::optional<std::string> bundleChannel =
        infoText(infoDictionary, BuildInfo::distributionChannelKey);
    if (bundleChannel == "app-store") {
        defaults.set(updateFeedURLMigrationDoneKey, true);
        return;
    }

    const std::optional<std::string> stored = defaults.stringValue(BuildInfo::feedURLKey);
    const std::optional<std::string> bundleFeed = infoText(infoDictionary, BuildInfo::feedURLKey);
    std::optional<std::string> source;
    if (!stored) {
        if (bundleFeed == legacyFeedURL) {
            source = bundleFeed;
        }
    } else if (*stored == legacyFeedURL || stored->find(legacyFeedOwnerSegment) != std::string::npos) {
        source = stored;
    }
    if (!source) {
        defaults.set(updateFeedURLMigrationDoneKey, true);
        return;
    }

    defaults.set(BuildInfo::feedURLKey, std::string(currentFeedURL));
    defaults.synchronize();
    DeveloperLogEventDetails details;
    details.result = "success";
    details.fields = {{"from", *source},
                      {"to", std::string(currentFeedURL)},
                      {"distribution_channel", bundleChannel.value_or("unknown")},
                      {"info_plist_feed", bundleFeed.value_or("unknown")}};
    DeveloperLog::eventRecord("settings.update_feed_url_migration", DeveloperLogLevel::info, "settings",
                              details);
    defaults.set(updateFeedURLMigrationDoneKey, true);
}

} // namespace tb
