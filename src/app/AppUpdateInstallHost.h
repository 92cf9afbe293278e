#pragma once

#include "services/updater/Updater.h"

#include <functional>

namespace tb {

class AppEnvironment;

// What an update installation asks of the running application, over the
// application state: quiet the data folder before the swap, bring the
// sources back when the swap failed, and quit through Qt's normal path once
// the new copy runs.
class AppUpdateInstallHost final : public updates::UpdateInstallHost {
public:
    explicit AppUpdateInstallHost(AppEnvironment& environment, std::function<void()> quit = {});

    void prepareForInstall(std::function<void()> ready) override;
    void resumeAfterFailedInstall() override;
    void quitAfterInstall() override;

private:
    AppEnvironment& environment_;
    std::function<void()> quit_;
};

} // namespace tb
