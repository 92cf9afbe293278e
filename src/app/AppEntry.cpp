/*
 * Runs the launch steps that come before the application object and right after it is made. First
 * it decides whether a window system can be reached: an X display is probed with a connection that
 * is retried while the server resets, and that connection can be kept open by an XDisplayHold.
 * Next, when developer mode is on in the QA-aware settings, it writes the "app.start" record.
 * Finally, a failed claim on the data folder is turned into localized text, which is written to
 * standard error and, where a real screen is present, shown in a dialog.
 */
#include "app/AppEntry.h"

#include "app/ShellTexts.h"
#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/l10n/L10n.h"
#include "core/l10n/SystemReason.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLog.h"
#include "core/storage/DatabaseManager.h"
#include "services/settings/SettingsStore.h"

#include <csignal>
#include <cstdio>
#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tb::AppEntry {

namespace {
// A variable that is missing and one set to an empty string both count as unset, so a DISPLAY of
// "" does not trigger an X probe.
bool nonEmpty(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    return found != environment.end() && !found->second.empty();
}
} // namespace

namespace {
// The local socket of a display such as ":1" or ":1.0"; empty for a remote one.
std::string localSocketOf(const std::string& display) {
    // A display that does not start with ':' (for example "host:0") has no local socket, and
    // connect then gives up after the first failure.
    if (display.empty() || display.front() != ':') {
        return {};
    }
    // For ":1.0" the dot is found at index 2, so one character is taken and "1" gives
    // "/tmp/.X11-unix/X1"; for ":1" find returns npos and substr reads to the end of the string.
    const std::string number = display.substr(1, display.find('.') - 1);
    return "/tmp/.X11-unix/X" + number;
}

// A server in the middle of a reset may take a connection and close it before
// its setup request is written: that write must fail, so that the probe tries
// again, instead of raising SIGPIPE and ending the launch with no word.
class SigpipeIgnored {
public:
    // The previous action is saved so that the destructor can restore it exactly.
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
    // Restored: the children the application starts inherit what it has.
    ~SigpipeIgnored() { ::sigaction(SIGPIPE, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};
} // namespace

XDisplayHold::~XDisplayHold() {
    release();
}

// Any connection already held is dropped first. Up to 20 tries are made 50 ms apart, about one
// second in total, and the retries go on only while the display's local socket exists.
bool XDisplayHold::connect(const std::string& display) {
    release();
    const std::string socket = localSocketOf(display);
    // A reset takes a few tens of milliseconds; a display that is not there
    // fails at once.
    const SigpipeIgnored sigpipeIgnored;
    for (int attempt = 0; attempt < 20; ++attempt) {
        xcb_connection_t* made = xcb_connect(display.c_str(), nullptr);
        // xcb_connect returns a connection object even when it fails, so a failed one must still
        // be disconnected before the next try.
        if (made && xcb_connection_has_error(made) == 0) {
            connection_ = made;
            return true;
        }
        if (made) {
            xcb_disconnect(made);
        }
        if (socket.empty() || ::access(socket.c_str(), F_OK) != 0) {
            return false;
        }
        ::usleep(50 * 1000);
    }
    return false;
}

void XDisplayHold::release() {
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
}

// The hold is destroyed when this returns, so this form only tests the display and keeps no
// connection open.
bool canConnectX(const std::string& display) {
    XDisplayHold hold;
    return hold.connect(display);
}

bool hasGraphicalSession(const Environment& environment,
                         const std::function<bool(const std::string& display)>& connectX) {
    // An explicit Qt platform or a Wayland display is accepted without being tried; only an X
    // display has to accept a connection.
    if (nonEmpty(environment, "QT_QPA_PLATFORM") || nonEmpty(environment, "WAYLAND_DISPLAY")) {
        return true;
    }
    return nonEmpty(environment, "DISPLAY") && connectX(environment.at("DISPLAY"));
}

// Nothing is recorded when no settings can be loaded or when developer mode is off.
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
    // The version is "unknown" when the build info lacks the key or holds something other than a
    // string there.
    if (auto found = info.find(BuildInfo::shortVersionKey); found != info.end() && found->is_string()) {
        version = found->get<std::string>();
    }
    std::string providers;
    // The enabled providers are joined with commas, with no leading comma, for example
    // "claude,codex".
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

std::optional<std::string> launchFailureText(const SingleInstance& instance, SingleInstance::Role role) {
    using Role = SingleInstance::Role;
    // Primary and secondary mean the launch goes on or was handed to the running copy, so they get
    // no text; the return after the switch covers values outside the listed roles.
    switch (role) {
    case Role::primary:
    case Role::secondary:
        return std::nullopt;
    case Role::unreachable:
        return ShellTexts::launchAnotherCopyNotAnswering(instance.dataFolder().string(),
                                                         instance.holderProcess());
    case Role::runtimeFolderUnusable:
        return ShellTexts::launchRuntimeFolderUnusable(instance.runtimeFolder().string(),
                                                       instance.runtimeFolderError()
                                                           ? SystemReason::text(instance.runtimeFolderError())
                                                           : std::string());
    case Role::noDataFolder:
        return L10n::databaseFolderUnavailable(instance.dataFolder().string(),
                                               SystemReason::text(instance.dataFolderError()));
    case Role::lockUnavailable:
        return ShellTexts::launchDataFolderUnwritable(instance.dataFolder().string(),
                                                      SystemReason::text(instance.lockError()));
    }
    return std::nullopt;
}

void reportLaunchFailure(const std::string& text, const Environment& environment,
                         const Arguments& arguments) {
    std::fprintf(stderr, "tallybrook: %s\n", text.c_str());
    std::fflush(stderr);
    // Offscreen nobody sees a window, and a QA run must end by itself.
    const QString platform = QGuiApplication::platformName();
    // Offscreen or minimal platforms and active local-QA configurations stop after standard error,
    // so that no modal dialog blocks the run.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
        LocalQAEnvironment::activeConfiguration(environment, arguments)) {
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(ShellTexts::launchFailedTitle()), {},
                    QMessageBox::Ok);
    // Paths are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.button(QMessageBox::Ok)->setText(QString::fromStdString(ShellTexts::pick("OK", "好")));
    box.exec();
}

} // namespace tb::AppEntry
