/*
 * Builds the user-facing shell texts in English or Simplified Chinese, chosen by the active
 * language at the time of each call. Messages with parameters splice the folder, reason or process
 * id into both language versions.
 */
#include "app/ShellTexts.h"

#include "core/l10n/Language.h"

namespace tb::ShellTexts {

std::string pick(std::string_view english, std::string_view chinese) {
    // Any language other than Simplified Chinese gets English. The choice is made per call, so a
    // language change shows up on the next call.
    return std::string(ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english);
}

std::string windowTitle(std::string_view windowID) {
    // The dashboard title is the product name in both languages. An unknown window ID gives an
    // empty title.
    if (windowID == "dashboard") {
        return "Tallybrook";
    }
    if (windowID == "settings") {
        return pick("Settings", "设置");
    }
    if (windowID == "onboarding") {
        return pick("Welcome to Tallybrook", "欢迎使用 Tallybrook");
    }
    if (windowID == "menubar-help") {
        return pick("Find the panel (tray) icon", "找回面板（托盘）图标");
    }
    return "";
}

std::string settingsTabGeneral() {
    return pick("General", "通用");
}
std::string settingsTabAdvanced() {
    return pick("Advanced", "高级");
}
std::string settingsToolbarLabel() {
    return pick("Settings", "设置");
}
std::string openDashboard() {
    return pick("Open Dashboard", "打开仪表盘");
}
std::string openDashboardTooltip() {
    return pick("Open Dashboard to review usage, trends, and quota status.",
                "打开仪表盘，查看用量、趋势和配额状态。");
}

std::string uninstallLeftBehind(const std::vector<std::string>& paths) {
    std::string text = pick("Tallybrook could not remove everything. These items are still on this computer:",
                            "Tallybrook 未能全部移除。以下项目仍在这台电脑上：");
    // Each path goes on its own line under the heading; an empty list gives the heading alone.
    for (const auto& path : paths) {
        text += "\n" + path;
    }
    return text;
}

std::string uninstallNoHome() {
    return pick("Tallybrook could not find your home folder, so nothing was removed.",
                "Tallybrook 找不到你的主文件夹，因此没有移除任何内容。");
}

std::string launchFailedTitle() {
    return pick("Tallybrook can't start", "Tallybrook 无法启动");
}

std::string launchDataFolderUnwritable(std::string_view folder, std::string_view reason) {
    const std::string where(folder);
    const std::string why(reason);
    return pick("Tallybrook can't start: it can't write to its data folder " + where + " (" + why +
                    "). Make sure the folder belongs to you and can be written, then open Tallybrook again.",
                "Tallybrook 无法启动：无法写入其数据文件夹 " + where + "（" + why +
                    "）。请确认该文件夹属于你且可写，然后重新打开 Tallybrook。");
}

// Without a process id, the message only asks the user to quit the other copy.
std::string launchAnotherCopyNotAnswering(std::string_view folder, std::optional<long long> process) {
    const std::string where(folder);
    if (process) {
        const std::string pid = std::to_string(*process);
        return pick("Tallybrook can't start: another copy (process " + pid + ") is using its data folder " +
                        where + " but does not answer. Quit that copy or end process " + pid +
                        ", then open Tallybrook again.",
                    "Tallybrook 无法启动：另一个副本（进程 " + pid + "）正在使用其数据文件夹 " + where +
                        "，但没有响应。请退出该副本或结束进程 " + pid + "，然后重新打开 Tallybrook。");
    }
    return pick("Tallybrook can't start: another copy is using its data folder " + where +
                    " but does not answer. Quit that copy, then open Tallybrook again.",
                "Tallybrook 无法启动：另一个副本正在使用其数据文件夹 " + where +
                    "，但没有响应。请退出该副本，然后重新打开 Tallybrook。");
}

std::string launchRuntimeFolderUnusable(std::string_view folder, std::string_view reason) {
    const std::string where(folder);
    // An empty reason means the folder exists but is not private, so the second message asks for
    // mode 700.
    if (!reason.empty()) {
        const std::string why(reason);
        return pick("Tallybrook can't start: it can't make the folder " + where +
                        ", where running copies find each other (" + why +
                        "). Make sure the folder above it belongs to you and can be written, then open "
                        "Tallybrook again.",
                    "Tallybrook 无法启动：无法创建用于运行中副本相互查找的文件夹 " + where + "（" + why +
                        "）。请确认其上级文件夹属于你且可写，然后重新打开 Tallybrook。");
    }
    return pick("Tallybrook can't start: the folder " + where +
                    ", where running copies find each other, is not private. It must belong to you and be "
                    "closed to others (mode 700): remove it or change it, then open Tallybrook again.",
                "Tallybrook 无法启动：用于运行中副本相互查找的文件夹 " + where +
                    " 不是私有的。它必须属于你且不对他人开放（权限 700）：请删除或修改它，然后重新打开 "
                    "Tallybrook。");
}

} // namespace tb::ShellTexts
