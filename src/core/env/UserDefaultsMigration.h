#pragma once

#include "core/env/ProcessEnvironment.h"

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string_view>

namespace tb {

class SettingsDomain;

// Carries the settings of the product's earlier publication over once, and
// once points a stored update feed that still names the earlier publication
// at this product's feed. Runs at launch, after the QA overrides are applied
// and before anything reads the settings.
class UserDefaultsMigration {
public:
    static constexpr std::string_view legacyBundleIdentifier = "io.lanternfen.Lanternfen";
    static constexpr std::string_view legacyFeedURL =
        "https://github.com/lanternfen-releases/lanternfen/releases/latest/download/feeds.xml";
    static constexpr std::string_view currentFeedURL =
        "https://tallybrook.github.io/tallybrook-updates/releases/stable/appcast-1.xml";
    // The path segment naming the owner of the earlier feed; any stored feed
    // containing it still points at the earlier publication.
    static constexpr std::string_view legacyFeedOwnerSegment = "lanternfen-releases";

    static constexpr const char* legacyMigrationDoneKey = "migration.fromLanternfen.done";
    static constexpr const char* updateFeedURLMigrationDoneKey = "migration.updateFeedURL.done";

    // The application's entry: the process environment and arguments, the
    // build information and the standard error stream.
    static void runIfNeeded();

    // Resolves QA mode, the settings domain and the earlier domain from the
    // given environment and arguments. The settings domain stays open for the
    // rest of the process, so that the application opens this same domain.
    static void runIfNeeded(const Environment& environment, const Arguments& arguments,
                            const nlohmann::json* infoDictionary, std::ostream& standardError);

    // Both steps on `defaults`, unless a QA run is active. The earlier domain
    // is the settings file at `legacyDomainFile`, opened only when the copy
    // still has to run and never written.
    static void runIfNeeded(bool qaActive, const nlohmann::json* infoDictionary, SettingsDomain& defaults,
                            const std::filesystem::path& legacyDomainFile, std::ostream& standardError);

    // The earlier product's settings file: its bundle identifier's file in the
    // earlier product's folder beside this application's settings folder.
    static std::filesystem::path legacyDomainPath(const Environment& environment);

private:
    static void migrateFromLegacyBundleID(SettingsDomain& defaults,
                                          const std::filesystem::path& legacyDomainFile,
                                          std::ostream& standardError);
    static void migrateUpdateFeedURL(SettingsDomain& defaults, const nlohmann::json* infoDictionary);
};

} // namespace tb
