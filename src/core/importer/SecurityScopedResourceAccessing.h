#pragma once

#include "core/importer/SecurityScopedResourceAccess.h"

#include <filesystem>

namespace tb {

// The seam through which importers, the file watcher and the reset-credits
// client open access to a folder the user chose.
class SecurityScopedResourceAccessing {
public:
    virtual ~SecurityScopedResourceAccessing() = default;
    virtual SecurityScopedResourceAccess access(const std::filesystem::path& folder) const = 0;
};

// The system's implementation. Linux grants no scopes: access "starts" when the
// folder exists and the process may list and read it, and starting and
// stopping hold nothing, so pairing them costs nothing.
class FoundationSecurityScopedResourceAccessing final : public SecurityScopedResourceAccessing {
public:
    SecurityScopedResourceAccess access(const std::filesystem::path& folder) const override;

    // Whether `folder` is a directory this process can list and read.
    static bool isReadableDirectory(const std::filesystem::path& folder);
};

} // namespace tb
