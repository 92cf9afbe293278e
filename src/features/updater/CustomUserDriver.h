#pragma once

#include "services/updater/UpdateUserDriver.h"

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <string>

class QQmlEngine;

namespace tb {

class PersistentUpdateAvailability;
class ServiceClock;
class UpdateWindowController;
class UpdateWindowState;

struct CustomUserDriverDependencies {
    // The 2 s closing after "no update" runs on it; the system clock by default.
    ServiceClock* clock = nullptr;
    // The running copy's short version; the build's by default.
    std::function<std::optional<std::string>()> runningVersion;
    // What the notes pages are built with; the desktop's by default.
    std::function<bool()> isDark;
    std::function<std::string()> pageLocale;
    // The "updater" system-log lines; the journal by default.
    std::function<void(bool isError, const std::string& line)> log;
    // The engine the update window is built in; the shared one by default.
    QQmlEngine* engine = nullptr;
};

// The program's answers to the update layer: each callback becomes a phase
// of the update window's state, a change of the availability record, or a
// change of the window. Where the layer waits for the user, the reply is
// kept as a handler of the state, and a button, the window's close or the
// install shortcut fires it. Main thread only.
class CustomUserDriver : public QObject, public updates::UpdateUserDriver {
    Q_OBJECT

public:
    using Dependencies = CustomUserDriverDependencies;

    CustomUserDriver(PersistentUpdateAvailability& availability, std::function<void()> onUpdateWindowClosed,
                     Dependencies dependencies = {}, QObject* parent = nullptr);
    ~CustomUserDriver() override;

    UpdateWindowState& state() const { return *state_; }
    // Made on first use; making it builds no window.
    UpdateWindowController& windowController();
    bool isUpdateWindowVisible();
    bool installReplyIsActive() const { return installReplyIsActive_; }

    // The badge's install: shows the window and answers the waiting question
    // with install, when one waits and the window offers it.
    bool installAvailableUpdateIfPossible();
    // Whether such a question waits now.
    bool canInstallAvailableUpdate() const;

    void showUpdatePermissionRequest(updates::UpdatePermissionReply reply) override;
    void showUserInitiatedUpdateCheck(updates::UpdateCancellation cancel) override;
    void showUpdateFound(const updates::UpdateItem& item, const updates::UpdateStage& stage,
                         updates::UpdateChoiceReply reply) override;
    void showUpdateReleaseNotes(const std::string& data) override;
    void showUpdateReleaseNotesFailedToDownload(const updates::UpdateError& error) override;
    void showUpdateNotFound(const updates::UpdateError& error,
                            updates::UpdateAcknowledgement acknowledgement) override;
    void showUpdaterError(const updates::UpdateError& error, updates::UpdateAcknowledgement acknowledgement) override;
    void showDownloadInitiated(updates::UpdateCancellation cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedLength) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(updates::UpdateChoiceReply reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, updates::UpdateAcknowledgement acknowledgement) override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;

private:
    void showWindow();
    void closeWindow();
    void setChoiceHandlers(const updates::UpdateChoiceReply& reply);
    std::string notesPage(const std::string& html) const;
    void log(bool isError, const std::string& line) const;

    UpdateWindowState* state_;
    PersistentUpdateAvailability& updateAvailability_;
    std::function<void()> onUpdateWindowClosed_;
    bool installReplyIsActive_ = false;
    std::unique_ptr<UpdateWindowController> windowController_;
    Dependencies dependencies_;
    // The pending automatic closings after "no update"; each runs once.
    std::vector<std::unique_ptr<struct AutomaticClose>> automaticCloses_;
};

} // namespace tb
