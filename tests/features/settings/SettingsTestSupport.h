/*
 * Test doubles and a harness for the settings views. FakeShell appends each shell call to a
 * CallTrace that it shares with the harness. FakePanels hands out queued answers. FakeRevealer and
 * FakeUpdater record what they are asked and report state taken from public fields.
 * SettingsHarness installs the panels, revealer and shell into SettingsPlatform when it is built;
 * makeStores must run before bind, which hands the stores to a model. packageCopyUpdater assembles
 * UpdaterController dependencies for a copy that reports itself as installed by a package.
 */
#pragma once

#include "app/AppTestSupport.h"
#include "core/l10n/Language.h"
#include "features/settings/SettingsPlatform.h"
#include "features/settings/UpdaterControlling.h"
#include "features/updater/UpdaterController.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tb::test {

// Every call a settings view makes of its surroundings, in order.
using CallTrace = std::vector<std::string>;

// The trace is shared, so the harness and the test read the same vector. Window calls are recorded
// with a prefix, for example "show:" followed by the id.
class FakeShell final : public ShellOperations {
public:
    explicit FakeShell(std::shared_ptr<CallTrace> trace) : trace_(std::move(trace)) {}
    void applySettings() override { trace_->push_back("applySettings"); }
    void applyLaunchAtLoginPreference() override { trace_->push_back("applyLaunchAtLoginPreference"); }
    void applyDockIconPolicy() override { trace_->push_back("applyDockIconPolicy"); }
    void applyEnabledProviders() override { trace_->push_back("applyEnabledProviders"); }
    void performUninstall() override { trace_->push_back("performUninstall"); }
    // Reading the error is not traced; it returns whatever failLoginItem stored last.
    std::optional<std::string> lastLaunchAtLoginError() const override { return loginError; }
    void showWindow(const std::string& id) override { trace_->push_back("show:" + id); }
    void closeWindow(const std::string& id) override { trace_->push_back("close:" + id); }
    // The value is stored before the signal, so a handler that reads lastLaunchAtLoginError sees
    // the new one; passing nullopt clears it.
    void failLoginItem(std::optional<std::string> reason) {
        loginError = std::move(reason);
        emit launchAtLoginErrorChanged();
    }
    std::optional<std::string> loginError;

private:
    std::shared_ptr<CallTrace> trace_;
};

// Each request is recorded, and the answers are served in first-in, first-out order from a single
// queue shared by both panel kinds.
class FakePanels final : public FilePanels {
public:
    std::optional<QUrl> chooseFolder(const FolderPanelRequest& request) override {
        folderRequests.push_back(request);
        return next();
    }
    std::optional<QUrl> chooseSaveFile(const QString& title, const QString& proposedName) override {
        saveTitles.push_back(title);
        proposedNames.push_back(proposedName);
        return next();
    }
    std::optional<QUrl> next() {
        // An empty queue gives nullopt; a nullopt can also be queued on purpose.
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<QUrl>> answers;
    std::vector<FolderPanelRequest> folderRequests;
    std::vector<QString> saveTitles;
    std::vector<QString> proposedNames;
};

class FakeRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& item) override { revealed.push_back(item); }
    std::vector<std::filesystem::path> revealed;
};

// The getters return the public fields. The commands only record or count, so
// setAutomaticChecksEnabled leaves automatic unchanged; a test changes the fields itself and calls
// announce to emit stateChanged.
class FakeUpdater final : public UpdaterControlling {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override {
        return lastCheck;
    }
    std::optional<std::string> availableVersion() const override { return version; }
    std::optional<PrimaryAction> availablePrimaryAction() const override { return action; }
    bool canInstallAtOnce() const override { return staged; }
    void setAutomaticChecksEnabled(bool enabled) override { requestedAutomatic.push_back(enabled); }
    void checkForUpdatesNow() override { ++checks; }
    void installAvailableUpdate() override { ++installs; }
    void announce() { emit stateChanged(); }

    bool canCheck = true;
    bool automatic = true;
    std::optional<std::chrono::system_clock::time_point> lastCheck;
    std::optional<std::string> version;
    std::optional<PrimaryAction> action;
    bool staged = true;
    std::vector<bool> requestedAutomatic;
    int checks = 0;
    int installs = 0;
};

// A real application state and real stores over a temporary home and
// settings domain, with fakes only for the desktop's panels, the file
// manager, the shell and the updater.
class SettingsHarness {
public:
    // The language is reset both here and in the destructor because ActiveLanguage is process-wide
    // and would otherwise leak between tests.
    SettingsHarness() {
        ActiveLanguage::set(Language::english);
        SettingsPlatform::install({panels, revealer, shell});
    }
    ~SettingsHarness() { ActiveLanguage::set(Language::english); }

    // Builds the stores (and the state) on the harness's domain as it stands.
    void makeStores() {
        // The language source is read lazily through this, so the lambda reads the localization
        // store created on the next line, and the harness must outlive the store.
        store = std::make_unique<SettingsStore>(app.settings, std::optional<std::string>("1.2.3"),
                                                [] { return false; });
        localization = std::make_unique<LocalizationStore>(app.settings);
        store->setLanguageSource([this] { return localization->language(); });
        // The app is made only once, so calling makeStores again rebuilds the stores while keeping
        // the same application state.
        if (!app.app) {
            app.make();
        }
    }

    // The shell is set before bind. The stores are passed as raw pointers, so makeStores must have
    // run first.
    template <class Model> void bind(Model& model) {
        model.setShell(shell);
        model.bind(store.get(), localization.get(), app.app.get());
    }

    AppHarness app;
    // The trace is declared before shell, and members initialise in declaration order, so the
    // trace exists when the shell is given it.
    std::shared_ptr<CallTrace> trace = std::make_shared<CallTrace>();
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>(trace);
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
    std::shared_ptr<FakeRevealer> revealer = std::make_shared<FakeRevealer>();
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<LocalizationStore> localization;
};

// The updater of a copy that cannot update itself (installed by a package),
// driven on `engine`: its automatic-check switch is shown disabled, with the
// reason under it.
inline UpdaterController::Dependencies packageCopyUpdater(QQmlEngine& engine) {
    // makeUpdater returns no updater, along with the package not-updatable kind; log messages are
    // dropped. The engine's address is stored, so the engine must outlive any controller built
    // from these dependencies.
    UpdaterController::Dependencies dependencies;
    dependencies.isAppStoreChannel = [] { return false; };
    dependencies.makeUpdater = [](updates::UpdateUserDriver&) {
        return updates::UpdaterSetup{nullptr, "for the log", updates::NotUpdatableKind::package};
    };
    dependencies.driver.engine = &engine;
    dependencies.log = [](bool, const std::string&) {};
    return dependencies;
}

} // namespace tb::test
