#include "app/AppEnvironment.h"
#include "services/appserver/AppServerClient.h"

#include <qcoro/qcorotask.h>

namespace tb {

AppEnvironment& AppEnvironment::shared() {
    static AppEnvironment* const instance = [] {
        std::string binary = QCoro::waitFor(AppServerClient::resolveBinary()).value_or("codex");
        auto appServer = std::make_shared<AppServerClient>(std::move(binary), std::chrono::seconds(15));
        // The reset-credits client and the pollers join when their services exist.
        return new AppEnvironment(std::move(appServer), nullptr, true);
    }();
    return *instance;
}

} // namespace tb
