#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The application shell's own texts (window titles, the settings toolbar,
// the uninstall and start-up messages), in the active language.
namespace ShellTexts {

// English or Simplified Chinese, by the active language.
std::string pick(std::string_view english, std::string_view chinese);

std::string windowTitle(std::string_view windowID);

std::string settingsTabGeneral();
std::string settingsTabAdvanced();
std::string settingsToolbarLabel();
std::string openDashboard();
std::string openDashboardTooltip();

// The uninstall's closing message, one path a line, when something stayed.
std::string uninstallLeftBehind(const std::vector<std::string>& paths);
// The uninstall did not start: no usable home folder.
std::string uninstallNoHome();

} // namespace ShellTexts
} // namespace tb
