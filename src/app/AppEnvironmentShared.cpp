#include "app/AppEnvironment.h"
#include "services/appserver/AppServerClient.h"
#include "services/ratelimits/CodexResetCreditsClient.h"

namespace tb {

AppEnvironment& AppEnvironment::shared() {
    static AppEnvironment* const instance = [] {
        // The client finds `codex` at its first request: nothing here waits.
        auto appServer = std::make_shared<AppServerClient>(std::chrono::seconds(15));
        return new AppEnvironment(std::move(appServer), std::make_shared<CodexResetCreditsClient>(), true);
    }();
    return *instance;
}

} // namespace tb
