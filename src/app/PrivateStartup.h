#pragma once

#include "core/env/ProcessEnvironment.h"

#include <filesystem>

namespace tb {

// Called first in main, before Qt or anything else creates a file: whatever
// umask the session has, no file or folder the application (or Qt on its
// behalf) creates is writable by other users, and Qt's QML disk cache lives
// in a folder only the user may enter.
namespace PrivateStartup {

// Adds group and other write to the umask, so that the files Qt writes
// itself (compiled QML, lock files) and the application's children keep the
// usual default at worst. Then creates the QML cache folder (missing folders
// 0700) and points Qt at it, unless QML_DISK_CACHE_PATH already names one.
void apply(const Environment& environment);

// <cache home>/<bundle identifier>/qmlcache, where Qt would put it itself
// and where the uninstall finds it.
std::filesystem::path qmlCacheDirectory(const Environment& environment);

} // namespace PrivateStartup
} // namespace tb
