/*
 * Decides whether the running copy may update itself and, if so, builds its FeedUpdater.
 * `makeUpdater` applies a chain of refusals in order: the store channel, the install location, the
 * signing key, and a comparable version. The first refusal returns a null updater with a log
 * reason and a settings kind. `makeUpdaterForRunningCopy` fills a RunningCopy from this process. A
 * freshly started copy calls `waitForPredecessorIfAsked`, which reads the old process id from the
 * environment and waits up to 30 s for that process to end.
 */
#include "services/updater/UpdaterFactory.h"

#include "core/env/BuildInfo.h"
#include "core/env/DistributionChannel.h"
#include "core/env/SettingsDomain.h"
#include "core/log/SystemLog.h"
#include "services/updater/FeedUpdater.h"
#include "services/updater/InstallLocation.h"
#include "services/updater/UpdateFeed.h"
#include "services/updater/UpdateVersion.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tb::updates {

namespace fs = std::filesystem;

UpdaterSetup makeUpdater(const RunningCopy& copy, UpdateUserDriver& driver, UpdateInstallHost& host,
                         QObject* parent) {
    if (DistributionChannel::from(copy.infoDictionary, copy.environment) == DistributionChannel::appStore) {
        return {nullptr, "the store build is updated by the store", NotUpdatableKind::storeBuild};
    }
    // The check also reports why the location is unfit; both parts are passed through unchanged on
    // refusal.
    const auto check =
        InstallLocation::check(copy.executable, InstallLocation::perUserRoot(copy.environment), copy.uid);
    if (!check.location) {
        return {nullptr, check.notUpdatableReason, check.notUpdatableKind};
    }
    // Missing build information or a missing key gives an empty string, so the key and version
    // checks below fail instead of reading nothing.
    const auto info = [&copy](const char* key) {
        return copy.infoDictionary ? BuildInfo::text(*copy.infoDictionary, key).value_or(std::string())
                                   : std::string();
    };
    const auto key = UpdateSignature::publicKeyFromBase64(info(BuildInfo::updatePublicKeyKey));
    if (!key) {
        return {nullptr, "this build carries no key to check updates with", NotUpdatableKind::noUpdateKey};
    }
    const std::string version = info(BuildInfo::shortVersionKey);
    if (!UpdateVersion::parse(version)) {
        // No kind is given here, so the setup keeps the default `NotUpdatableKind::other`.
        return {nullptr, "this build's version \"" + version + "\" cannot be compared"};
    }
    FeedUpdaterConfiguration configuration;
    configuration.install = *check.location;
    configuration.runningVersion = version;
    configuration.architecture = UpdateFeed::buildArchitecture();
    configuration.publicKey = *key;
    configuration.settings = copy.settings;
    configuration.builtInFeedURL = info(BuildInfo::feedURLKey);
    configuration.relaunchEnvironment = copy.environment;
    // Any predecessor id inherited by this process is dropped from the environment used for the
    // relaunch.
    configuration.relaunchEnvironment.erase(FeedUpdater::predecessorVariable);
    configuration.processId = copy.processId;
    return {std::make_unique<FeedUpdater>(std::move(configuration), driver, host, parent), {}};
}

UpdaterSetup makeUpdaterForRunningCopy(UpdateUserDriver& driver, UpdateInstallHost& host, QObject* parent) {
    std::error_code error;
    RunningCopy copy;
    copy.executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {nullptr, "the running program's path cannot be read"};
    }
    copy.environment = ProcessEnvironment::current();
    copy.infoDictionary = &BuildInfo::infoDictionary();
    copy.settings = SettingsDomain::application();
    copy.uid = ::getuid();
    copy.processId = ::getpid();
    return makeUpdater(copy, driver, host, parent);
}

bool waitForProcessToEnd(pid_t pid, std::chrono::milliseconds timeout) {
    // A pidfd becomes readable when the process exits, before anyone reaps
    // it; kill(pid, 0) would still see the zombie.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0 && errno == ENOSYS) {
        // A kernel before 5.3: ask every 50 ms.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // EPERM means the process exists but may not be signalled, so it still counts as running.
        while (::kill(pid, 0) == 0 || errno == EPERM) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    if (descriptor < 0) {
        // ESRCH means there is no such process, which counts as already ended.
        return errno == ESRCH;
    }
    pollfd entry{descriptor, POLLIN, 0};
    int ready = 0;
    do {
        // The timeout is passed in milliseconds. A retry after EINTR starts again with the full
        // timeout.
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    // Zero means the timeout passed. A poll error other than EINTR also gives false.
    return ready > 0;
}

void waitForPredecessorIfAsked(const Environment& environment) {
    const auto found = environment.find(FeedUpdater::predecessorVariable);
    if (found == environment.end()) {
        return;
    }
    const std::string& text = found->second;
    long long pid = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be a number, so "123abc" fails. The pid must be above 1, which excludes
    // 0, init and negative values. It must fit pid_t, and it must not be this process.
    if (result != std::errc() || end != text.data() + text.size() || pid <= 1 || pid > INT32_MAX ||
        pid == ::getpid()) {
        Log::updater().notice("Ignoring a malformed predecessor process id");
        return;
    }
    // A timeout is only logged. Start-up goes on either way.
    if (!waitForProcessToEnd(static_cast<pid_t>(pid), std::chrono::seconds(30))) {
        Log::updater().error("The previous copy is still running after 30 s; starting anyway");
    }
}

} // namespace tb::updates
