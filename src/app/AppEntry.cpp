#include "app/AppEntry.h"

#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLog.h"
#include "core/storage/DatabaseManager.h"
#include "services/settings/SettingsStore.h"

#include <QGuiApplication>
#include <QIcon>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tb::AppEntry {

namespace {
bool nonEmpty(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    return found != environment.end() && !found->second.empty();
}
} // namespace

bool canConnectX(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection) {
        xcb_disconnect(connection);
    }
    return reachable;
}

bool hasGraphicalSession(const Environment& environment,
                         const std::function<bool(const std::string& display)>& connectX) {
    if (nonEmpty(environment, "QT_QPA_PLATFORM") || nonEmpty(environment, "WAYLAND_DISPLAY")) {
        return true;
    }
    return nonEmpty(environment, "DISPLAY") && connectX(environment.at("DISPLAY"));
}

void recordStart(const Environment& environment, const Arguments& arguments) {
    auto defaults = LocalQAEnvironment::userDefaults(environment, arguments);
    if (!defaults) {
        defaults = SettingsDomain::standard(environment);
    }
    if (!defaults) {
        return;
    }
    const auto snapshot = SettingsStore::snapshot(*defaults);
    if (!snapshot.developerModeEnabled) {
        return;
    }
    const auto& info = BuildInfo::infoDictionary();
    std::string version = "unknown";
    if (auto found = info.find(BuildInfo::shortVersionKey); found != info.end() && found->is_string()) {
        version = found->get<std::string>();
    }
    std::string providers;
    for (const auto& provider : snapshot.enabledProviders) {
        providers += (providers.empty() ? "" : ",") + provider;
    }
    DeveloperLog::eventRecord(
        "app.start", DeveloperLogLevel::info, "app",
        {.trigger = "launch",
         .fields = {
             {"version", version},
             {"bundle_id", std::string(BuildInfo::bundleIdentifier)},
             {"pid", static_cast<std::int64_t>(::getpid())},
             {"log_path", (DeveloperFileLogger::defaultLogDirectory() / "tallybrook-dev.log").string()},
             {"database_path", DatabaseManager::defaultURL(environment, arguments).string()},
             {"enabled_providers", providers},
             {"poll_interval_seconds", snapshot.pollIntervalSeconds},
             {"onboarding_done", snapshot.hasCompletedProviderOnboarding}}});
}

void setApplicationIcon() {
    QGuiApplication::setWindowIcon(QIcon(QString::fromUtf8(applicationIconPath)));
}

} // namespace tb::AppEntry
