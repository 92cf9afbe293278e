#pragma once

#include <filesystem>
#include <functional>

namespace tb {

// Scoped access to one history folder, owned by whoever asked for it. The
// owner calls `stopHandler` exactly once when done with the folder, whether or
// not the access started; it may be called from any thread.
struct SecurityScopedResourceAccess {
    std::filesystem::path url;
    bool didStart = false;
    std::function<void()> stopHandler;
};

} // namespace tb
