#include "app/AppEnvironment.h"
#include "services/appserver/AppServerClient.h"
#include "services/ratelimits/CodexResetCreditsClient.h"

#include <qcoro/qcorotask.h>

namespace tb {

AppEnvironment& AppEnvironment::shared() {
    static AppEnvironment* const instance = [] {
        std::string binary = QCoro::waitFor(AppServerClient::resolveBinary()).value_or("codex");
        auto appServer = std::make_shared<AppServerClient>(std::move(binary), std::chrono::seconds(15));
        return new AppEnvironment(std::move(appServer), std::make_shared<CodexResetCreditsClient>(), true);
    }();
    return *instance;
}

} // namespace tb
