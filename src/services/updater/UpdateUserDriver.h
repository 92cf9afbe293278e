#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tb::updates {

// One update the signed feed offers (already checked to be newer than the
// running copy and meant for this architecture).
struct UpdateItem {
    std::string version;        // machine version, compared numerically ("0.10.0")
    std::string displayVersion; // shown to the user; may be empty
    std::string descriptionText; // inline release notes (HTML); empty when none
    std::optional<std::string> releaseNotesURL; // notes fetched separately
    bool isCritical = false;
    std::string architecture;
    // The archive.
    std::string enclosureURL;
    std::uint64_t enclosureLength = 0;
    std::string enclosureSHA256;    // lower-case hex
    std::string enclosureSignature; // base64 Ed25519 signature of the archive bytes
};

// How the update layer sees the found update; the driver does not read it.
struct UpdateStage {
    bool userInitiated = false;
    bool downloaded = false;
};

enum class UpdateChoice { install, skip, dismiss };

struct UpdatePermissionResponse {
    bool automaticUpdateChecks = true;
    bool sendSystemProfile = false;
};

// A message of the update layer in both interface languages. The English
// one goes to the log; the update window shows the one of the language that
// is active when it draws. Details that come from the system (an errno text,
// a path) stand in both as they came.
struct UpdateText {
    std::string english;
    std::string chinese;
};

struct UpdateError {
    // A message with one text stands the same in both languages.
    UpdateError(std::string english = {}, std::string chinese = {})
        : localizedDescription(std::move(english)),
          chineseDescription(chinese.empty() ? localizedDescription : std::move(chinese)) {}
    std::string localizedDescription; // English
    std::string chineseDescription;
};

// Every answer is a one-shot: calling it a second time does nothing.
using UpdateChoiceReply = std::function<void(UpdateChoice)>;
using UpdateAcknowledgement = std::function<void()>;
using UpdateCancellation = std::function<void()>;
using UpdatePermissionReply = std::function<void(UpdatePermissionResponse)>;

// The callbacks the update layer makes at every step of a check, a download
// and an installation. All of them run on the main thread. Where the layer
// waits for an answer it passes a reply; the driver may keep it and answer
// later (from a button), or never.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // 1. May the layer check automatically?
    virtual void showUpdatePermissionRequest(UpdatePermissionReply reply) = 0;
    // 2. A check the user asked for has begun.
    virtual void showUserInitiatedUpdateCheck(UpdateCancellation cancel) = 0;
    // 3. An update was found.
    virtual void showUpdateFound(const UpdateItem& item, const UpdateStage& stage, UpdateChoiceReply reply) = 0;
    // 4. Release notes fetched from the item's notes address (raw bytes).
    virtual void showUpdateReleaseNotes(const std::string& data) = 0;
    // 5. Fetching the release notes failed.
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) = 0;
    // 6. No (newer) update was found.
    virtual void showUpdateNotFound(const UpdateError& error, UpdateAcknowledgement acknowledgement) = 0;
    // 7. The check, download, extraction or installation failed.
    virtual void showUpdaterError(const UpdateError& error, UpdateAcknowledgement acknowledgement) = 0;
    // 8-10. Download progress.
    virtual void showDownloadInitiated(UpdateCancellation cancel) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedLength) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    // 11-12. Extraction progress (0...1).
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    // 13. The update is checked, extracted and waits for the install choice.
    virtual void showReadyToInstallAndRelaunch(UpdateChoiceReply reply) = 0;
    // 14. Installation has begun.
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
    // 15. The new version is in place and its copy has started.
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, UpdateAcknowledgement acknowledgement) = 0;
    // 16. The update process is over (skip, dismiss, acknowledgement).
    virtual void dismissUpdateInstallation() = 0;
    // 17. A check started while a session is on screen: bring it forward.
    virtual void showUpdateInFocus() = 0;
};

} // namespace tb::updates
