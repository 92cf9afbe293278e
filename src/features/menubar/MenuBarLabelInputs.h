#pragma once

#include "features/menubar/MenuBarLabelModel.h"

#ifndef Q_MOC_RUN
#include "services/platform/ServiceClock.h"
#endif

#include <functional>
#include <memory>

namespace tb {

class AppEnvironment;

// The label model's inputs as the status item reads them: the live
// readings, the dashboard's stored Codex quota and the three settings.
MenuBarLabelModel::Inputs menuBarLabelInputs(const AppEnvironment& env, const SettingsStore& settings);

// The status item's rows at the state's now. Each call also arms one call of
// `rerender` for the moment the earliest reset shown passes, so a window that
// resets turns to "--" although no reading changed (one call, not a tick).
class MenuBarLabelSource {
public:
    MenuBarLabelSource(AppEnvironment& env, SettingsStore& settings, std::function<void()> rerender);

    std::vector<MenuBarLabelModel::Row> rows();
    bool hasPendingRerender() const { return pending_ != nullptr; }

private:
    AppEnvironment& env_;
    SettingsStore& settings_;
    std::function<void()> rerender_;
    std::unique_ptr<ServiceClock::ScheduledCall> pending_;
};

} // namespace tb
