/*
 * Backs the General settings tab. Getters read straight from the settings and localization stores
 * reached through StoreBoundModel, and setters write back at once. Where the desktop shell must
 * react, a setter also asks it to reapply. Each picker property is an index into a fixed case
 * array: indexOf turns a case into its index and caseAt turns it back, so an option list and its
 * index must follow the same order. Getters fall back to false, zero or an empty string while
 * their store is absent, and texts() gathers the tab's labels in the active language through pick.
 */
#include "features/settings/GeneralSettingsModel.h"

#include "core/l10n/L10n.h"
#include "features/settings/SettingsTexts.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

namespace tb {
namespace {

using SettingsTexts::fromUtf8;
using SettingsTexts::pick;

// The order here is the order of languageOptions(), so index 0 is English and index 1 is
// Simplified Chinese.
constexpr std::array<Language, 2> languages = {Language::english, Language::simplifiedChinese};
// headlineOptions() builds its labels from this array, so index 1 always means last30d.
constexpr std::array<HeadlineWindow, 2> headlineWindows = {HeadlineWindow::last7d, HeadlineWindow::last30d};

// A linear search giving the value's position. A value missing from the array maps to 0, the first
// option, so a picker never receives an out-of-range index.
template <typename E, std::size_t N> int indexOf(const std::array<E, N>& cases, E value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (cases[i] == value) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// The inverse of indexOf, but it reports a miss. For example, -1 from an empty combo box, or 2 on
// a two-entry array, gives nullopt, and the setters then store nothing.
template <typename E, std::size_t N> std::optional<E> caseAt(const std::array<E, N>& cases, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) {
        return std::nullopt;
    }
    return cases[static_cast<std::size_t>(index)];
}

} // namespace

GeneralSettingsModel::GeneralSettingsModel(QObject* parent) : StoreBoundModel(parent) {}

bool GeneralSettingsModel::launchAtLogin() const {
    // Without a settings store the toggle reads as off.
    return settings() && settings()->launchAtLoginEnabled();
}

QString GeneralSettingsModel::settingsResetNotice() const {
    // A notice appears only when the store set aside a copy of the old settings; the copy's path
    // goes into the text.
    const auto aside = settings() ? settings()->settingsSetAsideCopy() : std::nullopt;
    return aside ? SettingsTexts::settingsWereReset(aside->string()) : QString();
}

QString GeneralSettingsModel::launchAtLoginError() const {
    // Read from the shell rather than the store, so it follows the last registration attempt, not
    // the stored preference.
    const auto reason = shell().lastLaunchAtLoginError();
    return reason ? SettingsTexts::launchAtLoginFailed(*reason) : QString();
}

bool GeneralSettingsModel::showDockIcon() const {
    return settings() && settings()->showDockIconForWindows();
}

bool GeneralSettingsModel::tokenUnitRowVisible() const {
    // The unit row matters only in Chinese, where compact counts can use 亿/万. An unset language
    // hides the row.
    return localization() && localization()->language() == Language::simplifiedChinese;
}

// tokenUnitOptions() lists its labels by hand, so their order has to follow allCases for this
// index to select the right label.
int GeneralSettingsModel::tokenUnitIndex() const {
    return settings() ? indexOf(SettingsStore::allCases<SettingsStore::TokenUnitLanguage>(),
                                settings()->tokenUnitLanguage())
                      : 0;
}

int GeneralSettingsModel::languageIndex() const {
    // An unset language shows as English, index 0.
    const auto language = localization() ? localization()->language() : std::nullopt;
    return indexOf(languages, language.value_or(Language::english));
}

int GeneralSettingsModel::headlineIndex() const {
    return settings() ? indexOf(headlineWindows, settings()->menuBarHeadlineWindow()) : 0;
}

int GeneralSettingsModel::labelStyleIndex() const {
    return settings() ? indexOf(SettingsStore::allCases<SettingsStore::MenuBarLabelStyle>(),
                                settings()->menuBarLabelStyle())
                      : 0;
}

// quotaModeOptions() is written by hand as Used then Remaining, so this index depends on allCases
// listing the modes in that order.
int GeneralSettingsModel::quotaModeIndex() const {
    return settings() ? indexOf(SettingsStore::allCases<SettingsStore::QuotaDisplayMode>(),
                                settings()->quotaDisplayMode())
                      : 0;
}

// A provider counts as enabled only while its name is in the stored collection.
bool GeneralSettingsModel::enabled(const char* provider) const {
    return settings() && settings()->enabledProviders().count(provider) > 0;
}

bool GeneralSettingsModel::icon(const char* provider) const {
    return settings() && settings()->menuBarIconProviders().count(provider) > 0;
}

bool GeneralSettingsModel::codexEnabled() const {
    return enabled("codex");
}

bool GeneralSettingsModel::claudeEnabled() const {
    return enabled("claude");
}

bool GeneralSettingsModel::codexIcon() const {
    return icon("codex");
}

bool GeneralSettingsModel::claudeIcon() const {
    return icon("claude");
}

// Shown with exactly one tool left, which is the case where setProviderEnabled can be refused.
bool GeneralSettingsModel::oneToolNoteVisible() const {
    return settings() && settings()->enabledProviders().size() == 1;
}

QStringList GeneralSettingsModel::tokenUnitOptions() const {
    return {pick("Follow language", "跟随语言"), pick("English (B/M/K)", "英文 (B/M/K)")};
}

QStringList GeneralSettingsModel::languageOptions() const {
    // Each language is named in itself, whatever the active language.
    return {QStringLiteral("English"), QStringLiteral("简体中文")};
}

// The labels come from the same array that headlineIndex maps through, so the list and the index
// stay aligned.
QStringList GeneralSettingsModel::headlineOptions() const {
    QStringList options;
    for (HeadlineWindow window : headlineWindows) {
        options << fromUtf8(L10n::headlineWindowLabel(window));
    }
    return options;
}

// Built from allCases, so the labels and labelStyleIndex share one order.
QStringList GeneralSettingsModel::labelStyleOptions() const {
    QStringList options;
    for (auto style : SettingsStore::allCases<SettingsStore::MenuBarLabelStyle>()) {
        options << fromUtf8(SettingsStore::label(style));
    }
    return options;
}

QStringList GeneralSettingsModel::quotaModeOptions() const {
    return {pick("Used", "已用"), pick("Remaining", "剩余")};
}

QVariantMap GeneralSettingsModel::texts() const {
    // More than one enabled tool selects the longer help. One tool, no tools or a missing store
    // selects the single-tool text.
    const bool severalTools = settings() && settings()->enabledProviders().size() > 1;
    const QString severalToolsHelp = pick(
        "Pick which tools' 5h and 7d quota percentages to show in the tray item. Choose both for a combined "
        "line, one for a shorter readout, or none to show only the gauge icon.",
        "选择哪些工具的 5 小时与 7 日配额百分比显示在托盘项目中。两个都选会并排显示在一行，只选一个会"
        "更短，都不选则只显示表盘图标。");
    const QString oneToolHelp = pick(
        "Toggle whether this tool's 5h and 7d quota percentages show in the tray item, or leave it off to "
        "show only the gauge icon.",
        "勾选则在托盘项目中显示该工具的 5 小时与 7 日配额百分比；不勾选则只显示表盘图标。");
    return {
        {"startup", pick("Startup", "启动")},
        {"launchAtLogin", pick("Launch at login", "开机自启")},
        {"launchAtLoginHelp", fromUtf8(L10n::launchAtLoginHelp())},
        {"appearance", pick("Appearance", "外观")},
        {"showDockIcon", pick("Show taskbar entry when windows are open", "窗口打开时显示任务栏条目")},
        {"showDockIconHelp", fromUtf8(L10n::showDockIconHelp())},
        {"tokenUnit", pick("Token unit language", "Token 单位语言")},
        {"tokenUnitHelp",
         pick("Controls the language of compact token counts. Follow language renders 亿/万 in "
              "Chinese mode; English forces B/M/K everywhere.",
              "控制 Token 数量的单位显示。跟随语言时中文显示 亿/万，英文显示 B/M/K。")},
        {"language", pick("Language", "语言")},
        {"displayLanguage", pick("Display language", "显示语言")},
        {"languageHelp", pick("Switches immediately. No restart needed.", "立即生效，无需重启。")},
        {"menuBar", pick("Panel (tray)", "面板（托盘）")},
        {"headline", pick("Headline window", "汇总时间窗口")},
        {"headlineHelp", pick("Time horizon for the headline $ + tokens line and the session count on each "
                              "provider block.",
                              "每个 Provider 卡片上金额、Token 数与会话数所采用的时间范围。")},
        {"labelStyle", pick("Panel style", "面板样式")},
        {"labelStyleHelp",
         pick("Emphasis uses a rounded, bold percentage; Native matches the system panel font.",
              "“强调”用圆体加粗百分比；“原生”与系统面板字体一致。")},
        {"quotaMode", pick("Quota percentage", "配额百分比")},
        {"quotaModeHelp", pick("Choose whether quota rows show the percent already used or the percent still "
                               "remaining. Progress bars follow the same direction.",
                               "选择配额行显示已用百分比还是剩余百分比。用量条也会按同一方向显示。")},
        {"showInMenuBar", pick("Show in panel", "面板显示")},
        {"showInMenuBarHelp", severalTools ? severalToolsHelp : oneToolHelp},
        // The longer of the two, whose lines the caption keeps for either.
        {"showInMenuBarHelpSeveral", severalToolsHelp},
        {"guide", pick("Can't find the tray icon?", "托盘图标找不到？")},
        {"openGuide", pick("Open guide", "打开帮助")},
        {"trackedTools", pick("Tracked tools", "已跟踪的工具")},
        {"trackedToolsHelp",
         pick("Turn off the tools you don't use. The matching cards and background polling "
              "will stop.",
              "关闭你不使用的工具。对应的卡片和后台轮询都会停止。")},
        {"oneToolNote", pick("At least one tool must stay enabled.", "至少需要保留一个工具启用。")},
        {"codex", QStringLiteral("Codex")},
        {"claude", QStringLiteral("Claude Code")},
    };
}

// The value is stored first so the shell applies the new preference; without a store nothing is
// changed or applied.
void GeneralSettingsModel::setLaunchAtLogin(bool enabled) {
    if (!settings()) {
        return;
    }
    settings()->setLaunchAtLoginEnabled(enabled);
    shell().applyLaunchAtLoginPreference();
}

// As with launch at login, the store is written before the shell reapplies its icon policy.
void GeneralSettingsModel::setShowDockIcon(bool enabled) {
    if (!settings()) {
        return;
    }
    settings()->setShowDockIconForWindows(enabled);
    shell().applyDockIconPolicy();
}

// An index that caseAt rejects, or a missing store, leaves the setting untouched.
void GeneralSettingsModel::setTokenUnitIndex(int index) {
    if (auto value = caseAt(SettingsStore::allCases<SettingsStore::TokenUnitLanguage>(), index);
        value && settings()) {
        settings()->setTokenUnitLanguage(*value);
    }
}

// The language goes to the localization store, not to settings; index 1 selects simplifiedChinese.
void GeneralSettingsModel::setLanguageIndex(int index) {
    if (auto value = caseAt(languages, index); value && localization()) {
        localization()->set(*value);
    }
}

void GeneralSettingsModel::setHeadlineIndex(int index) {
    if (auto value = caseAt(headlineWindows, index); value && settings()) {
        settings()->setMenuBarHeadlineWindow(*value);
    }
}

void GeneralSettingsModel::setLabelStyleIndex(int index) {
    if (auto value = caseAt(SettingsStore::allCases<SettingsStore::MenuBarLabelStyle>(), index);
        value && settings()) {
        settings()->setMenuBarLabelStyle(*value);
    }
}

void GeneralSettingsModel::setQuotaModeIndex(int index) {
    if (auto value = caseAt(SettingsStore::allCases<SettingsStore::QuotaDisplayMode>(), index);
        value && settings()) {
        settings()->setQuotaDisplayMode(*value);
    }
}

// Returns false both when there is no store and when the store refuses. On acceptance the shell
// reapplies the enabled providers.
bool GeneralSettingsModel::setProviderEnabled(const QString& provider, bool enabled) {
    if (!settings()) {
        return false;
    }
    const bool accepted = settings()->setProviderEnabled(provider.toStdString(), enabled);
    if (accepted) {
        shell().applyEnabledProviders();
    } else {
        // Nothing was stored, so nothing announced it: tell the view to show the stored value again.
        emit changed();
    }
    return accepted;
}

// Unlike setProviderEnabled, this neither asks the shell to reapply nor reports a result.
void GeneralSettingsModel::setIconProviderEnabled(const QString& provider, bool enabled) {
    if (settings()) {
        settings()->setMenuBarIconProviderEnabled(provider.toStdString(), enabled);
    }
}

void GeneralSettingsModel::openGuide() {
    shell().showWindow("menubar-help");
}

} // namespace tb
