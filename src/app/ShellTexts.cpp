#include "app/ShellTexts.h"

#include "core/l10n/Language.h"

namespace tb::ShellTexts {

std::string pick(std::string_view english, std::string_view chinese) {
    return std::string(ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english);
}

std::string windowTitle(std::string_view windowID) {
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
    for (const auto& path : paths) {
        text += "\n" + path;
    }
    return text;
}

std::string uninstallNoHome() {
    return pick("Tallybrook could not find your home folder, so nothing was removed.",
                "Tallybrook 找不到你的主文件夹，因此没有移除任何内容。");
}

} // namespace tb::ShellTexts
