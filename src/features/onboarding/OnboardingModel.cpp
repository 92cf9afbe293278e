/*
 * Drives first-run onboarding as three screens derived from state: language until a language is
 * stored, then the tool picker, then the tray-icon picker, reached only when both tools were
 * picked. QML writes the four checkbox flags through setters that each emit changed, and calls the
 * continue methods. Finishing writes the enabled providers and icon choices to the settings store,
 * reloads history roots, applies providers to the shell, starts a scan and closes the window. In
 * the store build the tool picker also needs every picked tool's folder grant before Continue is
 * enabled.
 */
#include "features/onboarding/OnboardingModel.h"

#include "app/AppEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "features/settings/SettingsTexts.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

namespace tb {
namespace {

using SettingsTexts::pick;

} // namespace

OnboardingModel::OnboardingModel(QObject* parent)
    : StoreBoundModel(parent), channel_([] { return DistributionChannel::current(); }) {}

void OnboardingModel::setChannel(std::function<DistributionChannel()> channel) {
    channel_ = std::move(channel);
    emit changed();
}

void OnboardingModel::setAuthorizations(const HistoryRootAuthorizationStore* store) {
    authorizations_ = store;
    emit changed();
}

const HistoryRootAuthorizationStore& OnboardingModel::authorizations() const {
    // A null override means the shared authorization store.
    return authorizations_ ? *authorizations_ : HistoryRootAuthorizationStore::shared();
}

bool OnboardingModel::appStore() const {
    return channel_() == DistributionChannel::appStore;
}

QString OnboardingModel::screen() const {
    // Without a localization store the screen stays on language, just as when no language has been
    // stored yet.
    if (!localization() || !localization()->language()) {
        return QStringLiteral("language");
    }
    return providersCommitted_ ? QStringLiteral("menuBar") : QStringLiteral("tools");
}

int OnboardingModel::contentWidth() const {
    // Only the store build's tools screen is 460 wide, since it carries the history-folder
    // section; every other case is 340.
    return appStore() && screen() == QLatin1String("tools") ? 460 : 340;
}

void OnboardingModel::setPickedCodex(bool picked) {
    pickedCodex_ = picked;
    emit changed();
}

void OnboardingModel::setPickedClaude(bool picked) {
    pickedClaude_ = picked;
    emit changed();
}

void OnboardingModel::setIconCodex(bool shown) {
    iconCodex_ = shown;
    emit changed();
}

void OnboardingModel::setIconClaude(bool shown) {
    iconClaude_ = shown;
    emit changed();
}

OnboardingModel::ProviderSet OnboardingModel::pickedProviders() const {
    ProviderSet providers;
    if (pickedCodex_) {
        providers.insert("codex");
    }
    if (pickedClaude_) {
        providers.insert("claude");
    }
    return providers;
}

bool OnboardingModel::providerContinueDisabled() const {
    const ProviderSet providers = pickedProviders();
    // With no tool picked Continue is blocked in every build; outside the store build one picked
    // tool is enough, and in it any required folder kind still missing for the picked set keeps it
    // disabled.
    if (providers.empty()) {
        return true;
    }
    if (!appStore()) {
        return false;
    }
    return !authorizations().missingRequiredKinds(providers).empty();
}

bool OnboardingModel::historySectionVisible() const {
    return appStore() && screen() == QLatin1String("tools");
}

QVariantMap OnboardingModel::texts() const {
    return {
        // The language screen shows both languages at once.
        {"welcomeEnglish", QStringLiteral("Welcome to Tallybrook")},
        {"welcomeChinese", QStringLiteral("欢迎使用 Tallybrook")},
        {"languageHintEnglish", QStringLiteral("Pick your language. You can change it later in Settings.")},
        {"languageHintChinese", QStringLiteral("请选择语言，稍后可在设置中更改。")},
        {"continueEnglish", QStringLiteral("Continue in English")},
        {"continueChinese", QStringLiteral("使用简体中文继续")},
        {"toolsTitle", pick("Pick the tools you use", "选择你使用的工具")},
        {"toolsHint", pick("We'll only track the ones you enable. You can change this later in Settings.",
                           "我们只会跟踪你启用的工具。稍后可在设置中更改。")},
        {"folderNote", pick("Store (sandboxed) builds need one-time read-only access to each selected tool's "
                            "history folder before setup can finish.",
                            "应用商店（沙盒）版本需要你为每个已选工具授权一次只读历史目录，才能完成设置。")},
        {"menuBarTitle", pick("Show in panel", "面板显示")},
        {"menuBarHint",
         pick("Pick which tools' 5h and 7d quota percentages to show in the tray item. Choose both "
              "for a combined line, one for a shorter readout, or none to show only the gauge icon.",
              "选择哪些工具的 5 小时与 7 "
              "日配额百分比显示在托盘项目中。两个都选会并排显示在一行，只选一个会更短，"
              "都不选则只显示表盘图标。")},
        {"continue", pick("Continue", "继续")},
        {"codex", QStringLiteral("Codex")},
        {"claude", QStringLiteral("Claude Code")},
    };
}

void OnboardingModel::chooseLanguage(const QString& code) {
    const auto language = languageFromCode(code.toStdString());
    if (!language || !localization() || !settings()) {
        return;
    }
    // The flag is written only while provider onboarding is unfinished, so a later language change
    // leaves it alone.
    if (!settings()->hasCompletedProviderOnboarding()) {
        settings()->defaults()->set("onboarding.providerStepStarted", true);
    }
    // Storing the language last is what moves screen() from language to tools.
    localization()->set(*language);
}

void OnboardingModel::continueFromTools() {
    // Ignores calls from any other screen or while Continue is disabled.
    if (screen() != QLatin1String("tools") || providerContinueDisabled()) {
        return;
    }
    const ProviderSet providers = pickedProviders();
    // Both tools picked leads to the tray-icon screen instead of finishing; a single tool finishes
    // at once and is also the one shown in the tray.
    if (pickedCodex_ && pickedClaude_) {
        providersCommitted_ = true;
        emit changed();
        return;
    }
    finishOnboarding(providers, providers);
}

void OnboardingModel::continueFromMenuBar() {
    if (screen() != QLatin1String("menuBar")) {
        return;
    }
    ProviderSet icons;
    if (iconCodex_) {
        icons.insert("codex");
    }
    if (iconClaude_) {
        icons.insert("claude");
    }
    // This screen is only reached with both tools picked, so both are enabled and only the icon
    // set varies.
    finishOnboarding({"codex", "claude"}, icons);
}

void OnboardingModel::historyFolderChanged() {
    // The token changes on every call, so bindings on historyRootRefreshToken re-evaluate even
    // when the set folder is the same.
    ++historyRootRefreshToken_;
    if (environment()) {
        environment()->reloadHistoryImportRoots();
    }
    emit changed();
}

void OnboardingModel::finishOnboarding(const ProviderSet& providers, const ProviderSet& iconProviders) {
    if (!settings()) {
        return;
    }
    // Strictly in this order: the store refuses an icon for a tool not yet
    // enabled, and a scan before onboarding is marked done is skipped.
    settings()->replaceEnabledProviders(providers);
    for (const std::string& provider : SettingsStore::knownIconProviders()) {
        settings()->setMenuBarIconProviderEnabled(provider, iconProviders.count(provider) > 0);
    }
    settings()->markProviderOnboardingDone();
    if (environment()) {
        environment()->reloadHistoryImportRoots();
    }
    // The shell applies providers only once they are stored and the roots are reloaded.
    shell().applyEnabledProviders();
    if (environment()) {
        environment()->runScan(0.0, std::nullopt, "manual", nullptr);
    }
    // Closing comes last, after every setting is written and the scan is started.
    shell().closeWindow("onboarding");
}

} // namespace tb
