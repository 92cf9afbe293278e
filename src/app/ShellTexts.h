#pragma once

#include <optional>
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

// Why a launch ends before the application runs. Each names the folder and
// the system's reason, and says what to do.
std::string launchFailedTitle();
// The instance lock cannot be made in the data folder (read-only, no right
// to write, no space).
std::string launchDataFolderUnwritable(std::string_view folder, std::string_view reason);
// A live copy holds the data folder and does not answer; its process id
// when its lock file names one.
std::string launchAnotherCopyNotAnswering(std::string_view folder, std::optional<long long> process);
// The folder where running copies find each other cannot be made (`reason`),
// or is not private (empty `reason`).
std::string launchRuntimeFolderUnusable(std::string_view folder, std::string_view reason);

} // namespace ShellTexts
} // namespace tb
