/*
 * Grants no real scope: access counts as started only when the folder is a directory this process
 * may list and enter. Its stop handler does nothing.
 */
#include "core/importer/SecurityScopedResourceAccessing.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tb {

bool FoundationSecurityScopedResourceAccessing::isReadableDirectory(const std::filesystem::path& folder) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // R_OK allows listing the directory, and X_OK allows opening paths inside it.
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

SecurityScopedResourceAccess
FoundationSecurityScopedResourceAccessing::access(const std::filesystem::path& folder) const {
    SecurityScopedResourceAccess result;
    result.url = folder;
    result.didStart = isReadableDirectory(folder);
    // Nothing was acquired, so there is nothing to release.
    result.stopHandler = [] {
    };
    return result;
}

} // namespace tb
