/*
 * Holds the app's settings as observable properties backed by a SettingsDomain. The constructor
 * reads every key once, applying defaults and filters. It writes back the defaults for mirroring,
 * launch at login and the icon-provider list, then runs the onboarding gate on the raw stored
 * values. Each setter updates its member, writes the domain and emits its signal. The static
 * helpers work without an instance: snapshot() reads the settings, compareSemver orders version
 * texts, and existingAppDataExists looks for rows in the app's database file.
 */
#include "services/settings/SettingsStore.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/l10n/TokenFormatLocale.h"
#include "services/settings/LocalizationStore.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tb {

namespace fs = std::filesystem;

namespace {

namespace Key {
// The stored key texts. Renaming one leaves values saved under the old text unread.
constexpr const char* pollIntervalSeconds = "settings.pollIntervalSeconds";
constexpr const char* keychainPolicy = "settings.keychainPolicy";
constexpr const char* mirrorClaudeKeychainToFile = "settings.mirrorClaudeKeychainToFile";
constexpr const char* launchAtLoginEnabled = "settings.launchAtLoginEnabled";
constexpr const char* showDockIconForWindows = "settings.showDockIconForWindows";
constexpr const char* menuBarHeadlineWindow = "settings.menuBarHeadlineWindow";
constexpr const char* quotaDisplayMode = "settings.quotaDisplayMode";
constexpr const char* tokenUnitLanguage = "settings.tokenUnitLanguage";
constexpr const char* developerModeEnabled = "settings.developerModeEnabled";
constexpr const char* hasShownFirstRunPresentation = "discoverability.firstRunPresentationShown";
constexpr const char* firstRunHintDismissed = "discoverability.firstRunHintDismissed";
constexpr const char* menuBarLabelStyle = "settings.menuBarLabelStyle";
constexpr const char* enabledProviders = "settings.enabledProviders";
constexpr const char* menuBarIconProviders = "settings.menuBarIconProviders";
// The earlier single-provider form, read as a fallback and never removed.
constexpr const char* menuBarIconProvider = "settings.menuBarIconProvider";
// Onboarding state, read and written by runOnboardingGate and markProviderOnboardingDone.
constexpr const char* providersDone = "onboarding.providersDone";
constexpr const char* lastVersion = "onboarding.lastVersion";
constexpr const char* providerStepStarted = "onboarding.providerStepStarted";
} // namespace Key

// The version whose onboarding first recorded its own completion; older
// records need the signs of earlier use.
constexpr const char* onboardingRecordVersion = "0.2.7";

// Used when the stored interval is zero or below.
constexpr std::int64_t defaultPollIntervalSeconds = 300;
// Applied only in snapshot(); the instance keeps whatever positive value is stored, so a stored 30
// reads as 30 there and as 60 in a snapshot.
constexpr std::int64_t minimumBackgroundPollIntervalSeconds = 60;

// For example, 0 → 300, -5 → 300 and 45 → 45.
std::int64_t resolvedPollInterval(std::int64_t stored) {
    return stored > 0 ? stored : defaultPollIntervalSeconds;
}

// Mirroring and launch at login default to on; a value that is not a Bool
// counts as missing.
bool storedBoolOrTrue(const SettingsDomain& domain, const char* key) {
    return domain.storedBool(key).value_or(true);
}

// A missing key reaches fromRawValue as an empty text, so its fallback decides the value.
template <typename E> E storedEnum(const SettingsDomain& domain, const char* key) {
    return SettingsStore::fromRawValue<E>(domain.stringValue(key).value_or(std::string()));
}

// Keeps the stored order's members that are known; unknown identifiers are dropped.
SettingsStore::ProviderSet knownOnly(const std::vector<std::string>& identifiers,
                                     const SettingsStore::ProviderSet& known) {
    SettingsStore::ProviderSet result;
    for (const auto& identifier : identifiers) {
        if (known.contains(identifier)) {
            result.insert(identifier);
        }
    }
    return result;
}

// The tracked providers are never empty after loading: nothing usable stored
// means both.
SettingsStore::ProviderSet resolvedEnabledProviders(const std::optional<std::vector<std::string>>& stored) {
    // For example, ["codex", "foo"] gives {"codex"}, while ["foo"], [] or a missing key give every
    // known provider.
    if (stored) {
        auto known = knownOnly(*stored, SettingsStore::knownProviders());
        if (!known.empty()) {
            return known;
        }
    }
    return SettingsStore::knownProviders();
}

// Written in the set's iteration order, so the stored array follows it.
nlohmann::json sortedArray(const SettingsStore::ProviderSet& providers) {
    auto array = nlohmann::json::array();
    for (const auto& provider : providers) {
        array.push_back(provider);
    }
    return array;
}

// A whole piece of an optional sign and decimal digits; anything else is 0.
// Magnitudes beyond the 64-bit range saturate.
std::int64_t versionNumber(std::string_view piece) {
    // For example, "12" → 12, "-3" → -3, "+" → 0 and "1a" → 0. Twenty nines give INT64_MAX, and
    // with a leading "-" they give INT64_MIN.
    std::size_t index = 0;
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        index = 1;
    }
    if (index == piece.size()) {
        return 0;
    }
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t magnitude = 0;
    bool saturated = false;
    for (; index < piece.size(); ++index) {
        const char c = piece[index];
        if (c < '0' || c > '9') {
            return 0;
        }
        const int digit = c - '0';
        // magnitude * 10 + digit would pass max exactly when magnitude > (max - digit) / 10. Once
        // saturated, the remaining characters are still checked, so a non-digit after an overflow
        // still gives 0.
        if (!saturated && magnitude > (max - digit) / 10) {
            saturated = true;
        }
        if (!saturated) {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (saturated) {
        return negative ? std::numeric_limits<std::int64_t>::min() : max;
    }
    return negative ? -magnitude : magnitude;
}

// "1.2.3-beta" gives 1, 2, 3: the first non-empty piece before a "-",
// split at "." with empty pieces dropped.
std::vector<std::int64_t> versionParts(std::string_view text) {
    // Skips empty dash-separated pieces: "-1.2" gives "1.2", and "--" gives an empty release and
    // so no parts.
    std::string_view release;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dash = text.find('-', start);
        const std::size_t end = dash == std::string_view::npos ? text.size() : dash;
        if (end > start) {
            release = text.substr(start, end - start);
            break;
        }
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    // For example, "1..2" gives [1, 2], and an empty release gives [].
    std::vector<std::int64_t> parts;
    std::size_t pieceStart = 0;
    while (pieceStart <= release.size()) {
        const std::size_t dot = release.find('.', pieceStart);
        const std::size_t end = dot == std::string_view::npos ? release.size() : dot;
        if (end > pieceStart) {
            parts.push_back(versionNumber(release.substr(pieceStart, end - pieceStart)));
        }
        if (dot == std::string_view::npos) {
            break;
        }
        pieceStart = dot + 1;
    }
    return parts;
}

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Finalizes on failure in case a statement was still handed back; a null result means failure.
Statement prepare(sqlite3* database, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// Whether a statement yields a row; nothing when it fails.
std::optional<bool> yieldsRow(sqlite3_stmt* statement) {
    // Steps once, so only the first row matters.
    switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return std::nullopt;
    }
}

constexpr const char* usageEventsTable = "usage_events";
constexpr const char* rateLimitSamplesTable = "rate_limit_samples";

// Nothing on failure. The table name becomes part of the SQL text, so only
// the two fixed names are accepted.
std::optional<bool> tableHasRows(std::string_view table, sqlite3* database) {
    if (table != usageEventsTable && table != rateLimitSamplesTable) {
        return std::nullopt;
    }
    // Looking the table up in sqlite_master first turns a missing table into false instead of a
    // prepare failure.
    auto exists = prepare(database, "SELECT 1\n"
                                    "FROM sqlite_master\n"
                                    "WHERE type = 'table' AND name = ?\n"
                                    "LIMIT 1");
    if (!exists || sqlite3_bind_text(exists.get(), 1, table.data(), static_cast<int>(table.size()),
                                     SQLITE_TRANSIENT) != SQLITE_OK) {
        return std::nullopt;
    }
    auto found = yieldsRow(exists.get());
    // Passes both a failed lookup (nothing) and a missing table (false) straight through.
    if (!found || !*found) {
        return found;
    }
    const std::string sql = "SELECT 1 FROM " + std::string(table) + " LIMIT 1";
    auto rows = prepare(database, sql.c_str());
    if (!rows) {
        return std::nullopt;
    }
    return yieldsRow(rows.get());
}

} // namespace

// Every value other than the one named maps to the other text.
const char* SettingsStore::rawValue(KeychainPolicy value) {
    return value == KeychainPolicy::never ? "never" : "fallback";
}
const char* SettingsStore::rawValue(QuotaDisplayMode value) {
    return value == QuotaDisplayMode::remaining ? "remaining" : "used";
}
const char* SettingsStore::rawValue(TokenUnitLanguage value) {
    return value == TokenUnitLanguage::english ? "english" : "followLanguage";
}
const char* SettingsStore::rawValue(MenuBarLabelStyle value) {
    return value == MenuBarLabelStyle::native ? "native" : "emphasis";
}

// Simplified Chinese gives the Chinese label; every other language, or none, gives English.
std::string SettingsStore::label(MenuBarLabelStyle style) {
    const bool chinese = ActiveLanguage::get() == Language::simplifiedChinese;
    if (style == MenuBarLabelStyle::native) {
        return chinese ? "原生" : "Native";
    }
    return chinese ? "强调" : "Emphasis";
}

// knownProviders and knownIconProviders are separate sets with the same members today; each is
// built once.
const SettingsStore::ProviderSet& SettingsStore::knownProviders() {
    static const ProviderSet providers{"claude", "codex"};
    return providers;
}

const SettingsStore::ProviderSet& SettingsStore::knownIconProviders() {
    static const ProviderSet providers{"claude", "codex"};
    return providers;
}

SettingsStore& SettingsStore::shared() {
    // Lives for the whole run; never destroyed after the application object.
    static SettingsStore* store = new SettingsStore(SettingsDomain::application());
    return *store;
}

// A missing or non-string version gives nothing, and then the onboarding code never records
// lastVersion.
std::optional<std::string> SettingsStore::defaultAppVersion() {
    const auto& info = BuildInfo::infoDictionary();
    if (auto it = info.find(BuildInfo::shortVersionKey); it != info.end() && it->is_string()) {
        return it->get<std::string>();
    }
    return std::nullopt;
}

// The path is resolved each time the returned function is called, not when it is created.
std::function<bool()> SettingsStore::defaultExistingAppDataProbe() {
    return [] {
        const auto folder = LocalQAEnvironment::applicationSupportDirectory(ProcessEnvironment::current(),
                                                                            ProcessEnvironment::arguments());
        return existingAppDataExists(folder / "Tallybrook" / "tallybrook.sqlite");
    };
}

// A null domain throws before anything is read. The default language source reads the shared
// LocalizationStore at each call.
SettingsStore::SettingsStore(std::shared_ptr<SettingsDomain> defaults, std::optional<std::string> appVersion,
                             std::function<bool()> hasExistingAppData, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), appVersion_(std::move(appVersion)),
      languageSource_([] { return LocalizationStore::shared().language(); }) {
    if (!defaults_) {
        throw std::invalid_argument("SettingsStore needs a settings domain");
    }
    SettingsDomain& domain = *defaults_;

    // The raw readings also tell the onboarding gate whether settings were stored before.
    const std::int64_t rawPollInterval = domain.integerValue(Key::pollIntervalSeconds);
    // Kept raw so the gate can tell an absent array from a filtered one.
    const auto rawEnabledProviders = domain.stringArrayValue(Key::enabledProviders);

    pollIntervalSeconds_ = resolvedPollInterval(rawPollInterval);
    keychainPolicy_ = storedEnum<KeychainPolicy>(domain, Key::keychainPolicy);
    mirrorClaudeKeychainToFile_ = storedBoolOrTrue(domain, Key::mirrorClaudeKeychainToFile);
    // A missing or non-Bool value is overwritten with true, so later reads find a real Bool.
    if (!domain.storedBool(Key::mirrorClaudeKeychainToFile)) {
        domain.set(Key::mirrorClaudeKeychainToFile, true);
    }
    launchAtLoginEnabled_ = storedBoolOrTrue(domain, Key::launchAtLoginEnabled);
    if (!domain.storedBool(Key::launchAtLoginEnabled)) {
        domain.set(Key::launchAtLoginEnabled, true);
    }
    showDockIconForWindows_ = domain.boolValue(Key::showDockIconForWindows);
    // A missing key is passed to headlineWindowFromRawValue as an empty text.
    menuBarHeadlineWindow_ =
        headlineWindowFromRawValue(domain.stringValue(Key::menuBarHeadlineWindow).value_or(std::string()));
    quotaDisplayMode_ = storedEnum<QuotaDisplayMode>(domain, Key::quotaDisplayMode);
    tokenUnitLanguage_ = storedEnum<TokenUnitLanguage>(domain, Key::tokenUnitLanguage);
    developerModeEnabled_ = domain.boolValue(Key::developerModeEnabled);
    hasShownFirstRunPresentation_ = domain.boolValue(Key::hasShownFirstRunPresentation);
    firstRunHintDismissed_ = domain.boolValue(Key::firstRunHintDismissed);
    menuBarLabelStyle_ = storedEnum<MenuBarLabelStyle>(domain, Key::menuBarLabelStyle);

    enabledProviders_ = resolvedEnabledProviders(rawEnabledProviders);
    // A stored array is filtered but may stay empty; only the enabled providers are kept
    // non-empty. Otherwise the value falls back to the earlier single key when it is a known
    // provider, else to the enabled providers. The result is written, so this fallback runs once.
    if (auto icons = domain.stringArrayValue(Key::menuBarIconProviders)) {
        menuBarIconProviders_ = knownOnly(*icons, knownIconProviders());
    } else {
        auto earlier = domain.stringValue(Key::menuBarIconProvider);
        menuBarIconProviders_ =
            earlier && knownIconProviders().contains(*earlier) ? ProviderSet{*earlier} : enabledProviders_;
        domain.set(Key::menuBarIconProviders, sortedArray(menuBarIconProviders_));
    }

    // Runs last, on the raw values, since the resolved interval is never 0 and the resolved
    // providers are never empty.
    runOnboardingGate(rawPollInterval, rawEnabledProviders.has_value(), hasExistingAppData);
}

void SettingsStore::runOnboardingGate(std::int64_t rawPollInterval, bool rawEnabledProvidersPresent,
                                      const std::function<bool()>& hasExistingAppData) {
    SettingsDomain& domain = *defaults_;
    const std::optional<bool> storedFlag = domain.storedBool(Key::providersDone);
    const bool languageChosen = domain.stringValue(LocalizationStore::userDefaultsKey).has_value();
    const bool stepStarted = domain.boolValue(Key::providerStepStarted);
    // Any stored provider array counts, even one with no known providers.
    const bool earlierSettings = rawEnabledProvidersPresent || rawPollInterval > 0;
    const auto lastVersion = domain.stringValue(Key::lastVersion);
    // For example, no lastVersion, or "0.2.6", is older. "0.2.7-beta" compares equal to "0.2.7"
    // because the part after the dash is dropped.
    const bool versionOlder = !lastVersion || compareSemver(*lastVersion, onboardingRecordVersion) == -1;
    // Probed on every creation, whatever the other inputs say.
    const bool existingData = hasExistingAppData ? hasExistingAppData() : false;

    bool done = false;
    // Installs older than the record version count as done on any sign of use. The version is
    // recorded only when done and known, so a not-done result comes back here on the next launch.
    if (versionOlder) {
        done = existingData || earlierSettings || storedFlag == true ||
               (!storedFlag && languageChosen && !stepStarted);
        if (done && appVersion_) {
            domain.set(Key::lastVersion, *appVersion_);
        }
    } else {
        // From the record version on, a stored flag decides. Without one, a chosen language or
        // earlier settings count as done; existing data plays no part here.
        done = storedFlag ? *storedFlag : (languageChosen || earlierSettings);
    }
    // The flag is always written, so from the first creation on storedFlag has a value.
    if (done) {
        domain.remove(Key::providerStepStarted);
    }
    domain.set(Key::providersDone, done);
    hasCompletedProviderOnboarding_ = done;
}

// Stored as given, like every setter here; the signal fires even when the value is unchanged.
void SettingsStore::setPollIntervalSeconds(std::int64_t seconds) {
    pollIntervalSeconds_ = seconds;
    defaults_->set(Key::pollIntervalSeconds, seconds);
    emit pollIntervalSecondsChanged();
}

void SettingsStore::setKeychainPolicy(KeychainPolicy policy) {
    keychainPolicy_ = policy;
    defaults_->set(Key::keychainPolicy, rawValue(policy));
    emit keychainPolicyChanged();
}

void SettingsStore::setMirrorClaudeKeychainToFile(bool enabled) {
    mirrorClaudeKeychainToFile_ = enabled;
    defaults_->set(Key::mirrorClaudeKeychainToFile, enabled);
    emit mirrorClaudeKeychainToFileChanged();
}

std::optional<std::filesystem::path> SettingsStore::settingsSetAsideCopy() const {
    return defaults_->setAsideCopy();
}

void SettingsStore::setLaunchAtLoginEnabled(bool enabled) {
    launchAtLoginEnabled_ = enabled;
    defaults_->set(Key::launchAtLoginEnabled, enabled);
    emit launchAtLoginEnabledChanged();
}

void SettingsStore::setShowDockIconForWindows(bool enabled) {
    showDockIconForWindows_ = enabled;
    defaults_->set(Key::showDockIconForWindows, enabled);
    emit showDockIconForWindowsChanged();
}

void SettingsStore::setMenuBarHeadlineWindow(HeadlineWindow window) {
    menuBarHeadlineWindow_ = window;
    // The qualification is needed because the class's own rawValue overloads hide the namespace
    // function inside a member.
    defaults_->set(Key::menuBarHeadlineWindow, tb::rawValue(window));
    emit menuBarHeadlineWindowChanged();
}

void SettingsStore::setQuotaDisplayMode(QuotaDisplayMode mode) {
    quotaDisplayMode_ = mode;
    defaults_->set(Key::quotaDisplayMode, rawValue(mode));
    emit quotaDisplayModeChanged();
}

void SettingsStore::setTokenUnitLanguage(TokenUnitLanguage language) {
    tokenUnitLanguage_ = language;
    defaults_->set(Key::tokenUnitLanguage, rawValue(language));
    emit tokenUnitLanguageChanged();
}

void SettingsStore::setDeveloperModeEnabled(bool enabled) {
    developerModeEnabled_ = enabled;
    defaults_->set(Key::developerModeEnabled, enabled);
    emit developerModeEnabledChanged();
}

void SettingsStore::setHasShownFirstRunPresentation(bool shown) {
    hasShownFirstRunPresentation_ = shown;
    defaults_->set(Key::hasShownFirstRunPresentation, shown);
    emit hasShownFirstRunPresentationChanged();
}

void SettingsStore::setFirstRunHintDismissed(bool dismissed) {
    firstRunHintDismissed_ = dismissed;
    defaults_->set(Key::firstRunHintDismissed, dismissed);
    emit firstRunHintDismissedChanged();
}

void SettingsStore::setMenuBarLabelStyle(MenuBarLabelStyle style) {
    menuBarLabelStyle_ = style;
    defaults_->set(Key::menuBarLabelStyle, rawValue(style));
    emit menuBarLabelStyleChanged();
}

// Takes the set as given; setMenuBarIconProviderEnabled is the path that checks providers.
void SettingsStore::setMenuBarIconProviders(ProviderSet providers) {
    menuBarIconProviders_ = std::move(providers);
    defaults_->set(Key::menuBarIconProviders, sortedArray(menuBarIconProviders_));
    emit menuBarIconProvidersChanged();
}

// Takes the set as given, even an empty one; setProviderEnabled and replaceEnabledProviders refuse
// that case.
void SettingsStore::setEnabledProviders(ProviderSet providers) {
    enabledProviders_ = std::move(providers);
    defaults_->set(Key::enabledProviders, sortedArray(enabledProviders_));
    emit enabledProvidersChanged();
}

void SettingsStore::setHasCompletedProviderOnboarding(bool completed) {
    hasCompletedProviderOnboarding_ = completed;
    defaults_->set(Key::providersDone, completed);
    emit hasCompletedProviderOnboardingChanged();
}

// Returns false when enabling an unknown provider or when the set would become empty. Disabling an
// absent provider returns true and writes nothing. Disabling does not touch the icon providers.
bool SettingsStore::setProviderEnabled(const std::string& provider, bool enabled) {
    ProviderSet next = enabledProviders_;
    if (enabled) {
        if (!knownProviders().contains(provider)) {
            return false;
        }
        next.insert(provider);
    } else {
        next.erase(provider);
    }
    if (next.empty()) {
        return false; // the last provider stays
    }
    if (next != enabledProviders_) {
        setEnabledProviders(std::move(next));
    }
    return true;
}

// Enabling needs a known icon provider that is also enabled. Disabling always succeeds and may
// leave the set empty.
bool SettingsStore::setMenuBarIconProviderEnabled(const std::string& provider, bool enabled) {
    ProviderSet next = menuBarIconProviders_;
    if (enabled) {
        if (!knownIconProviders().contains(provider) || !enabledProviders_.contains(provider)) {
            return false;
        }
        next.insert(provider);
    } else {
        next.erase(provider);
    }
    if (next != menuBarIconProviders_) {
        setMenuBarIconProviders(std::move(next));
    }
    return true;
}

// set_intersection needs both ranges in the same sorted order. For example, {"codex", "foo"} gives
// {"codex"}. The result is written and signalled even when it is unchanged.
bool SettingsStore::replaceEnabledProviders(const ProviderSet& providers) {
    ProviderSet known;
    std::set_intersection(providers.begin(), providers.end(), knownProviders().begin(),
                          knownProviders().end(), std::inserter(known, known.end()));
    if (known.empty()) {
        return false;
    }
    setEnabledProviders(std::move(known));
    return true;
}

// The flag is set at most once. The version, the step marker and the signal are handled on every
// call.
void SettingsStore::markProviderOnboardingDone() {
    if (!hasCompletedProviderOnboarding_) {
        setHasCompletedProviderOnboarding(true);
    }
    if (appVersion_) {
        defaults_->set(Key::lastVersion, *appVersion_);
    }
    defaults_->remove(Key::providerStepStarted);
    emit onboardingCompleted();
}

// English units give "en_US". Otherwise the result follows the language: Simplified Chinese gives
// "zh-Hans", and anything else, including no source or no choice, gives "en".
std::string SettingsStore::tokenFormatLocale() const {
    if (tokenUnitLanguage_ == TokenUnitLanguage::english) {
        return "en_US";
    }
    const auto language = languageSource_ ? languageSource_() : std::nullopt;
    return language == Language::simplifiedChinese ? "zh-Hans" : "en";
}

void SettingsStore::setLanguageSource(LanguageSource source) {
    languageSource_ = std::move(source);
}

// Reads the domain without an instance and writes nothing, so none of the constructor's
// write-backs or the gate apply here.
SettingsStore::Snapshot SettingsStore::snapshot(const SettingsDomain& defaults) {
    Snapshot snapshot;
    // Background polling never runs faster than once a minute, whatever is stored.
    snapshot.pollIntervalSeconds =
        std::max(resolvedPollInterval(defaults.integerValue(Key::pollIntervalSeconds)),
                 minimumBackgroundPollIntervalSeconds);
    snapshot.keychainPolicy = storedEnum<KeychainPolicy>(defaults, Key::keychainPolicy);
    snapshot.mirrorClaudeKeychainToFile = storedBoolOrTrue(defaults, Key::mirrorClaudeKeychainToFile);
    snapshot.launchAtLoginEnabled = storedBoolOrTrue(defaults, Key::launchAtLoginEnabled);
    snapshot.enabledProviders = resolvedEnabledProviders(defaults.stringArrayValue(Key::enabledProviders));
    snapshot.developerModeEnabled = defaults.boolValue(Key::developerModeEnabled);
    // The stored flag as written by the gate or a setter; a missing key counts as not done.
    snapshot.hasCompletedProviderOnboarding = defaults.boolValue(Key::providersDone);
    return snapshot;
}

// Reads the application domain afresh on each call.
bool SettingsStore::developerModeEnabledNonisolated() {
    return SettingsDomain::application()->boolValue(Key::developerModeEnabled);
}

std::string SettingsStore::tokenFormatLocaleNonisolated() {
    return tb::tokenFormatLocaleNonisolated(*SettingsDomain::application());
}

// Missing parts count as 0 and parts compare as numbers: "1.2" vs "1.2.0" gives 0, "1.10" vs "1.9"
// gives 1, and "1.0-beta" vs "1.0" gives 0.
int SettingsStore::compareSemver(std::string_view a, std::string_view b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    const std::size_t length = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y) {
            return x > y ? 1 : -1;
        }
    }
    return 0;
}

// True only when usage_events has a row, or when it is empty or missing and rate_limit_samples has
// one. If the first check fails, the second is not run and the result is false.
bool SettingsStore::existingAppDataExists(const fs::path& databasePath) {
    std::error_code error;
    if (!fs::exists(databasePath, error)) {
        return false; // nothing to open
    }
    sqlite3* raw = nullptr;
    // The handle is owned before the result is checked, because SQLite can return a connection
    // that needs closing even when the open fails.
    const int opened = sqlite3_open_v2(databasePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, DatabaseCloser> database(raw);
    if (opened != SQLITE_OK) {
        return false;
    }
    // One read transaction, so both questions see the same snapshot.
    if (sqlite3_exec(database.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    auto answer = tableHasRows(usageEventsTable, database.get());
    if (answer && !*answer) {
        answer = tableHasRows(rateLimitSamplesTable, database.get());
    }
    // The outcome of COMMIT is not checked; closing the handle ends the transaction anyway.
    sqlite3_exec(database.get(), "COMMIT", nullptr, nullptr, nullptr);
    return answer.value_or(false);
}

} // namespace tb
