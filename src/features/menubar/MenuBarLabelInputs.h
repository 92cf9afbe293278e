#pragma once

#include "features/menubar/MenuBarLabelModel.h"

namespace tb {

class AppEnvironment;

// The label model's inputs as the status item reads them: the live
// readings, the dashboard's stored Codex quota and the three settings.
MenuBarLabelModel::Inputs menuBarLabelInputs(const AppEnvironment& env, const SettingsStore& settings);

} // namespace tb
