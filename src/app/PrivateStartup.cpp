/*
 * Runs at start-up, once per process: it adds group and other write to the umask, then points Qt's
 * QML disk cache at a private folder through the process environment.
 */
#include "app/PrivateStartup.h"

#include "app/Uninstaller.h"
#include "core/env/BuildInfo.h"
#include "core/env/PrivateFile.h"

#include <cstdlib>
#include <sys/stat.h>

namespace tb::PrivateStartup {

std::filesystem::path qmlCacheDirectory(const Environment& environment) {
    const auto layout = Uninstaller::layoutFor(ProcessEnvironment::homeDirectory(environment), environment);
    return layout.cacheHome / BuildInfo::bundleIdentifier / "qmlcache";
}

void apply(const Environment& environment) {
    // The umask can only be read by setting it, so it is set to 0 briefly and then restored with
    // write bits added; for example, 002 becomes 022.
    const mode_t previous = ::umask(0);
    ::umask(previous | S_IWGRP | S_IWOTH);

    const auto chosen = environment.find("QML_DISK_CACHE_PATH");
    // A non-empty QML_DISK_CACHE_PATH already set by the user wins. The umask change above still
    // applies.
    if (chosen != environment.end() && !chosen->second.empty()) {
        return;
    }
    const auto folder = qmlCacheDirectory(environment);
    std::error_code error;
    PrivateFile::createPrivateDirectories(folder, error);
    if (error) {
        return; // Qt then makes its own, under the umask above
    }
    ::setenv("QML_DISK_CACHE_PATH", folder.c_str(), 1);
}

} // namespace tb::PrivateStartup
