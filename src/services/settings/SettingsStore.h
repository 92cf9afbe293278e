#pragma once

#include "core/analytics/HeadlineWindow.h"
#include "core/env/BuildInfo.h"
#include "core/l10n/Language.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

namespace tb {

class SettingsDomain;

// Every user preference, held in memory on the GUI thread and written through
// to the settings domain at once. The domain is read only at creation, so a
// key written behind the store's back shows up at the next launch. Code off
// the GUI thread uses the static readers, which read the domain afresh.
class SettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 pollIntervalSeconds READ pollIntervalSeconds WRITE setPollIntervalSeconds NOTIFY
                   pollIntervalSecondsChanged)
    Q_PROPERTY(tb::SettingsStore::KeychainPolicy keychainPolicy READ keychainPolicy WRITE setKeychainPolicy
                   NOTIFY keychainPolicyChanged)
    Q_PROPERTY(bool mirrorClaudeKeychainToFile READ mirrorClaudeKeychainToFile WRITE
                   setMirrorClaudeKeychainToFile NOTIFY mirrorClaudeKeychainToFileChanged)
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled WRITE setLaunchAtLoginEnabled NOTIFY
                   launchAtLoginEnabledChanged)
    Q_PROPERTY(bool showDockIconForWindows READ showDockIconForWindows WRITE setShowDockIconForWindows NOTIFY
                   showDockIconForWindowsChanged)
    Q_PROPERTY(tb::HeadlineWindow menuBarHeadlineWindow READ menuBarHeadlineWindow WRITE
                   setMenuBarHeadlineWindow NOTIFY menuBarHeadlineWindowChanged)
    Q_PROPERTY(tb::SettingsStore::QuotaDisplayMode quotaDisplayMode READ quotaDisplayMode WRITE
                   setQuotaDisplayMode NOTIFY quotaDisplayModeChanged)
    Q_PROPERTY(tb::SettingsStore::TokenUnitLanguage tokenUnitLanguage READ tokenUnitLanguage WRITE
                   setTokenUnitLanguage NOTIFY tokenUnitLanguageChanged)
    Q_PROPERTY(bool developerModeEnabled READ developerModeEnabled WRITE setDeveloperModeEnabled NOTIFY
                   developerModeEnabledChanged)
    Q_PROPERTY(bool hasShownFirstRunPresentation READ hasShownFirstRunPresentation WRITE
                   setHasShownFirstRunPresentation NOTIFY hasShownFirstRunPresentationChanged)
    Q_PROPERTY(bool firstRunHintDismissed READ firstRunHintDismissed WRITE setFirstRunHintDismissed NOTIFY
                   firstRunHintDismissedChanged)
    Q_PROPERTY(tb::SettingsStore::MenuBarLabelStyle menuBarLabelStyle READ menuBarLabelStyle WRITE
                   setMenuBarLabelStyle NOTIFY menuBarLabelStyleChanged)
    Q_PROPERTY(std::set<std::string> menuBarIconProviders READ menuBarIconProviders WRITE
                   setMenuBarIconProviders NOTIFY menuBarIconProvidersChanged)
    Q_PROPERTY(std::set<std::string> enabledProviders READ enabledProviders WRITE setEnabledProviders NOTIFY
                   enabledProvidersChanged)
    Q_PROPERTY(bool hasCompletedProviderOnboarding READ hasCompletedProviderOnboarding WRITE
                   setHasCompletedProviderOnboarding NOTIFY hasCompletedProviderOnboardingChanged)

public:
    enum class KeychainPolicy { fallback, never };
    Q_ENUM(KeychainPolicy)
    enum class QuotaDisplayMode { used, remaining };
    Q_ENUM(QuotaDisplayMode)
    enum class TokenUnitLanguage { followLanguage, english };
    Q_ENUM(TokenUnitLanguage)
    enum class MenuBarLabelStyle { emphasis, native };
    Q_ENUM(MenuBarLabelStyle)

    // Every case in declaration order; the first one is the default.
    template <typename E> static constexpr auto allCases() {
        if constexpr (std::is_same_v<E, KeychainPolicy>) {
            return std::array{KeychainPolicy::fallback, KeychainPolicy::never};
        } else if constexpr (std::is_same_v<E, QuotaDisplayMode>) {
            return std::array{QuotaDisplayMode::used, QuotaDisplayMode::remaining};
        } else if constexpr (std::is_same_v<E, TokenUnitLanguage>) {
            return std::array{TokenUnitLanguage::followLanguage, TokenUnitLanguage::english};
        } else {
            static_assert(std::is_same_v<E, MenuBarLabelStyle>);
            return std::array{MenuBarLabelStyle::emphasis, MenuBarLabelStyle::native};
        }
    }

    static const char* rawValue(KeychainPolicy value);
    static const char* rawValue(QuotaDisplayMode value);
    static const char* rawValue(TokenUnitLanguage value);
    static const char* rawValue(MenuBarLabelStyle value);

    // The case whose raw value is exactly `text` (case-sensitive); any other
    // text gives the default case.
    template <typename E> static E fromRawValue(std::string_view text) {
        for (E value : allCases<E>()) {
            if (text == rawValue(value)) {
                return value;
            }
        }
        return allCases<E>().front();
    }

    // The display name in the active interface language.
    static std::string label(MenuBarLabelStyle style);

    using ProviderSet = std::set<std::string>;

    static const ProviderSet& knownProviders();
    static const ProviderSet& knownIconProviders();

    // The values that background code needs, read straight from a domain.
    struct Snapshot {
        std::int64_t pollIntervalSeconds = 300;
        KeychainPolicy keychainPolicy = KeychainPolicy::fallback;
        bool mirrorClaudeKeychainToFile = true;
        bool launchAtLoginEnabled = true;
        ProviderSet enabledProviders;
        bool developerModeEnabled = false;
        bool hasCompletedProviderOnboarding = false;

        bool operator==(const Snapshot&) const = default;
    };

    // Posted (as the onboardingCompleted() signal) when the onboarding is
    // marked done; the name is kept for logs.
    static inline const std::string tallybrookOnboardingCompleted =
        std::string(BuildInfo::bundleIdentifier) + ".onboardingCompleted";

    using LanguageSource = std::function<std::optional<Language>()>;

    // The single store, made on first use with the application's settings domain.
    static SettingsStore& shared();

    // The short version of the running build when the build information holds it as a text.
    static std::optional<std::string> defaultAppVersion();
    // Probes the database at its default location when called.
    static std::function<bool()> defaultExistingAppDataProbe();

    // Loads every property, writes the keys that creation settles and runs
    // the onboarding gate; `hasExistingAppData` is called exactly once.
    explicit SettingsStore(std::shared_ptr<SettingsDomain> defaults,
                           std::optional<std::string> appVersion = defaultAppVersion(),
                           std::function<bool()> hasExistingAppData = defaultExistingAppDataProbe(),
                           QObject* parent = nullptr);

    const std::optional<std::string>& appVersion() const { return appVersion_; }
    // The domain the store writes; onboarding marks its start in it directly.
    const std::shared_ptr<SettingsDomain>& defaults() const { return defaults_; }

    std::int64_t pollIntervalSeconds() const { return pollIntervalSeconds_; }
    KeychainPolicy keychainPolicy() const { return keychainPolicy_; }
    bool mirrorClaudeKeychainToFile() const { return mirrorClaudeKeychainToFile_; }
    bool launchAtLoginEnabled() const { return launchAtLoginEnabled_; }
    // Where the settings file was kept when it could not be read at start,
    // so that every setting began at its default; nothing otherwise.
    std::optional<std::filesystem::path> settingsSetAsideCopy() const;
    bool showDockIconForWindows() const { return showDockIconForWindows_; }
    HeadlineWindow menuBarHeadlineWindow() const { return menuBarHeadlineWindow_; }
    QuotaDisplayMode quotaDisplayMode() const { return quotaDisplayMode_; }
    TokenUnitLanguage tokenUnitLanguage() const { return tokenUnitLanguage_; }
    bool developerModeEnabled() const { return developerModeEnabled_; }
    bool hasShownFirstRunPresentation() const { return hasShownFirstRunPresentation_; }
    bool firstRunHintDismissed() const { return firstRunHintDismissed_; }
    MenuBarLabelStyle menuBarLabelStyle() const { return menuBarLabelStyle_; }
    ProviderSet menuBarIconProviders() const { return menuBarIconProviders_; }
    ProviderSet enabledProviders() const { return enabledProviders_; }
    bool hasCompletedProviderOnboarding() const { return hasCompletedProviderOnboarding_; }

    // Each setter writes its key at once, also when the value is unchanged,
    // without any bound, and tells observers.
    void setPollIntervalSeconds(std::int64_t seconds);
    void setKeychainPolicy(KeychainPolicy policy);
    void setMirrorClaudeKeychainToFile(bool enabled);
    void setLaunchAtLoginEnabled(bool enabled);
    void setShowDockIconForWindows(bool enabled);
    void setMenuBarHeadlineWindow(HeadlineWindow window);
    void setQuotaDisplayMode(QuotaDisplayMode mode);
    void setTokenUnitLanguage(TokenUnitLanguage language);
    void setDeveloperModeEnabled(bool enabled);
    void setHasShownFirstRunPresentation(bool shown);
    void setFirstRunHintDismissed(bool dismissed);
    void setMenuBarLabelStyle(MenuBarLabelStyle style);
    void setMenuBarIconProviders(ProviderSet providers);
    void setEnabledProviders(ProviderSet providers);
    void setHasCompletedProviderOnboarding(bool completed);

    // False when refused (an unknown provider, or disabling the last one);
    // a refused request changes nothing.
    bool setProviderEnabled(const std::string& provider, bool enabled);
    // Enabling needs a known icon provider that is also enabled; disabling
    // always succeeds, even down to an empty set.
    bool setMenuBarIconProviderEnabled(const std::string& provider, bool enabled);
    // False, changing nothing, when no known provider is given.
    bool replaceEnabledProviders(const ProviderSet& providers);

    void markProviderOnboardingDone();

    // The locale of token counts and compact figures: "en_US", "en" or "zh-Hans".
    std::string tokenFormatLocale() const;
    // Where tokenFormatLocale() reads the chosen language; the shared
    // localization store unless replaced.
    void setLanguageSource(LanguageSource source);

    static Snapshot snapshot(const SettingsDomain& defaults);
    static bool developerModeEnabledNonisolated();
    static std::string tokenFormatLocaleNonisolated();
    // -1, 0 or 1 by the numeric release parts, a missing part counting as 0:
    // "0.2.7" equals "0.2.7.0" and "0.2.7-beta"; "0.2.10" is above "0.2.9".
    static int compareSemver(std::string_view a, std::string_view b);
    // Whether the database holds usage events or rate-limit samples. Opens it
    // read-only and never fails outward: any problem reads as no data.
    static bool existingAppDataExists(const std::filesystem::path& databasePath);

signals:
    void pollIntervalSecondsChanged();
    void keychainPolicyChanged();
    void mirrorClaudeKeychainToFileChanged();
    void launchAtLoginEnabledChanged();
    void showDockIconForWindowsChanged();
    void menuBarHeadlineWindowChanged();
    void quotaDisplayModeChanged();
    void tokenUnitLanguageChanged();
    void developerModeEnabledChanged();
    void hasShownFirstRunPresentationChanged();
    void firstRunHintDismissedChanged();
    void menuBarLabelStyleChanged();
    void menuBarIconProvidersChanged();
    void enabledProvidersChanged();
    void hasCompletedProviderOnboardingChanged();
    void onboardingCompleted();

private:
    void runOnboardingGate(std::int64_t rawPollInterval, bool rawEnabledProvidersPresent,
                           const std::function<bool()>& hasExistingAppData);

    std::shared_ptr<SettingsDomain> defaults_;
    std::optional<std::string> appVersion_;
    LanguageSource languageSource_;

    std::int64_t pollIntervalSeconds_ = 300;
    KeychainPolicy keychainPolicy_ = KeychainPolicy::fallback;
    bool mirrorClaudeKeychainToFile_ = true;
    bool launchAtLoginEnabled_ = true;
    bool showDockIconForWindows_ = false;
    HeadlineWindow menuBarHeadlineWindow_ = HeadlineWindow::last7d;
    QuotaDisplayMode quotaDisplayMode_ = QuotaDisplayMode::used;
    TokenUnitLanguage tokenUnitLanguage_ = TokenUnitLanguage::followLanguage;
    bool developerModeEnabled_ = false;
    bool hasShownFirstRunPresentation_ = false;
    bool firstRunHintDismissed_ = false;
    MenuBarLabelStyle menuBarLabelStyle_ = MenuBarLabelStyle::emphasis;
    ProviderSet menuBarIconProviders_;
    ProviderSet enabledProviders_;
    bool hasCompletedProviderOnboarding_ = false;
};

} // namespace tb
