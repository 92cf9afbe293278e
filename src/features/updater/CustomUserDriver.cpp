/*
 * Turns update-layer callbacks into changes of three things: a shared UpdateWindowState, the
 * PersistentUpdateAvailability record, and the update window. The window controller is built
 * lazily on first show. Replies the layer waits for are stored as install, skip and dismiss
 * handlers on the state. installReplyIsActive_ is true while such a reply is still unanswered, and
 * canInstallAvailableUpdate checks it. Release notes that arrive later are accepted only while the
 * state marks them pending. After "no update", a clock-scheduled call acknowledges and closes the
 * window after two seconds, but only if the phase is still upToDate by then.
 */
#include "features/updater/CustomUserDriver.h"

#include "core/analytics/UnicodeText.h"
#include "core/env/BuildInfo.h"
#include "core/log/SystemLog.h"
#include "features/updater/PersistentUpdateAvailability.h"
#include "features/updater/ReleaseNotesCSS.h"
#include "features/updater/UpdateAppearance.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowState.h"
#include "services/platform/ServiceClock.h"

#include <QPointer>
#include <QStringDecoder>

namespace tb {

namespace {

using Kind = UpdateWindowState::Phase::Kind;
using updates::UpdateChoice;

// A stateless decoder treats the buffer as complete, so a truncated trailing sequence also sets
// hasError. The decoded text itself is discarded, and empty data passes this check.
bool isUTF8(const std::string& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())));
    (void)decoded;
    return !decoder.hasError();
}

constexpr auto automaticCloseDelay = std::chrono::seconds(2);

} // namespace

// Held through unique_ptr in automaticCloses_ so that the raw pointer captured by the scheduled
// callback keeps its address while the vector reallocates. ran lets finished entries be pruned.
struct AutomaticClose {
    std::unique_ptr<ServiceClock::ScheduledCall> call;
    bool ran = false;
};

CustomUserDriver::CustomUserDriver(PersistentUpdateAvailability& availability,
                                   std::function<void()> onUpdateWindowClosed, Dependencies dependencies,
                                   QObject* parent)
    : QObject(parent), state_(new UpdateWindowState(this)), updateAvailability_(availability),
      onUpdateWindowClosed_(std::move(onUpdateWindowClosed)), dependencies_(std::move(dependencies)) {
    // Any dependency left unset gets its default here, so the rest of the class calls clock,
    // runningVersion, isDark and pageLocale without null checks; log is the only one still
    // checked.
    if (!dependencies_.clock) {
        dependencies_.clock = &ServiceClock::system();
    }
    if (!dependencies_.runningVersion) {
        dependencies_.runningVersion = [] {
            return BuildInfo::text(BuildInfo::infoDictionary(), BuildInfo::shortVersionKey);
        };
    }
    if (!dependencies_.isDark) {
        dependencies_.isDark = UpdateAppearance::isDark;
    }
    if (!dependencies_.pageLocale) {
        dependencies_.pageLocale = UpdateAppearance::pageLocale;
    }
}

CustomUserDriver::~CustomUserDriver() = default;

// An injected log takes every line; otherwise the level follows isError.
void CustomUserDriver::log(bool isError, const std::string& line) const {
    if (dependencies_.log) {
        dependencies_.log(isError, line);
    } else if (isError) {
        Log::updater().error(line);
    } else {
        Log::updater().info(line);
    }
}

// The controller is created once and reused. The engine passed to it is whatever was injected,
// which may be null.
UpdateWindowController& CustomUserDriver::windowController() {
    if (!windowController_) {
        windowController_ = std::make_unique<UpdateWindowController>(*state_, onUpdateWindowClosed_);
        windowController_->setEngine(dependencies_.engine);
    }
    return *windowController_;
}

bool CustomUserDriver::isUpdateWindowVisible() {
    return windowController().isWindowVisible();
}

void CustomUserDriver::showWindow() {
    windowController().show();
}

void CustomUserDriver::closeWindow() {
    // Never creates the controller, so closing before anything was shown builds nothing.
    if (windowController_) {
        windowController_->closeWindow();
    }
}

std::string CustomUserDriver::notesPage(const std::string& html) const {
    return ReleaseNotesCSS::wrapHTML(html, dependencies_.isDark(), dependencies_.pageLocale());
}

void CustomUserDriver::setChoiceHandlers(const updates::UpdateChoiceReply& reply) {
    // The QPointer turns null once the driver is destroyed, so the handlers then skip the driver's
    // members but still forward the choice.
    QPointer<CustomUserDriver> self(this);
    // Each holds the reply strongly: it still answers after the driver is gone.
    state_->setOnInstall([self, reply] {
        if (self) {
            self->installReplyIsActive_ = false;
        }
        reply(UpdateChoice::install);
    });
    state_->setOnSkip([self, reply] {
        if (self) {
            self->installReplyIsActive_ = false;
            // Skipping also drops the badge record for this version.
            self->updateAvailability_.clear();
        }
        reply(UpdateChoice::skip);
    });
    state_->setOnDismiss([self, reply] {
        if (self) {
            self->installReplyIsActive_ = false;
        }
        reply(UpdateChoice::dismiss);
    });
}

// 1.
void CustomUserDriver::showUpdatePermissionRequest(updates::UpdatePermissionReply reply) {
    log(false, "Auto-accepting update permission request");
    reply(updates::UpdatePermissionResponse{.automaticUpdateChecks = true, .sendSystemProfile = false});
}

// 2.
void CustomUserDriver::showUserInitiatedUpdateCheck(updates::UpdateCancellation cancel) {
    state_->reset();
    state_->setPhase(Kind::checking);
    state_->setOnCancel(std::move(cancel));
    showWindow();
}

// 3.
void CustomUserDriver::showUpdateFound(const updates::UpdateItem& item, const updates::UpdateStage&,
                                       updates::UpdateChoiceReply reply) {
    state_->reset();
    // An empty display version leaves the record's version unset, but the primary action still
    // becomes install.
    updateAvailability_.markAvailable(item.displayVersion);
    installReplyIsActive_ = true;
    state_->setNewVersion(item.displayVersion);
    // "?" stands in when the running version cannot be read.
    state_->setCurrentVersion(dependencies_.runningVersion().value_or("?"));
    state_->setIsCritical(item.isCritical);
    const std::string& description = item.descriptionText;
    const bool hasNotes = !UnicodeText::isBlank(description);
    state_->setHasReleaseNotes(hasNotes);
    state_->setReleaseNotesHTML(hasNotes ? notesPage(description) : std::string());
    // Notes are pending only when there is no usable description but a notes URL exists. Example:
    // a blank description plus a URL gives pending true; a non-blank description is rendered now
    // and leaves pending false.
    state_->setReleaseNotesPending(!hasNotes && item.releaseNotesURL.has_value());
    state_->setPhase(Kind::updateAvailable);
    setChoiceHandlers(reply);
    showWindow();
}

// 4.
void CustomUserDriver::showUpdateReleaseNotes(const std::string& data) {
    // Notes belong to the session that asked for them: once it has ended
    // (a new check, no update, an error) or its notes came, late ones are
    // dropped instead of showing under another version.
    if (!state_->releaseNotesPending()) {
        log(false, "Ignoring release notes that arrived after their update session");
        return;
    }
    state_->setReleaseNotesPending(false);
    // Data that is not valid UTF-8, or that is blank, still ends the pending state but adds no
    // notes.
    if (isUTF8(data) && !UnicodeText::isBlank(data)) {
        state_->setHasReleaseNotes(true);
        state_->setReleaseNotesHTML(notesPage(data));
    }
}

// 5.
void CustomUserDriver::showUpdateReleaseNotesFailedToDownload(const updates::UpdateError& error) {
    log(true, "Release notes download failed: " + error.localizedDescription);
    state_->setReleaseNotesPending(false);
}

// 6.
void CustomUserDriver::showUpdateNotFound(const updates::UpdateError&, updates::UpdateAcknowledgement acknowledgement) {
    // The badge record is cleared, and no install reply is left waiting.
    updateAvailability_.clear();
    installReplyIsActive_ = false;
    state_->reset();
    state_->setPhase(Kind::upToDate);
    state_->setOnAcknowledge(std::move(acknowledgement));
    showWindow();
    // Closes itself after 2 s when nothing else happened meanwhile. The
    // acknowledgement goes through runAction, so a press or a close in the
    // meantime, or another such closing, finds it gone.
    QPointer<CustomUserDriver> self(this);
    auto pending = std::make_unique<AutomaticClose>();
    // The callback captures the raw pointer because ownership moves into automaticCloses_ below.
    AutomaticClose* raw = pending.get();
    pending->call = dependencies_.clock->schedule(automaticCloseDelay, [self, raw] {
        if (!self) {
            return;
        }
        // ran is set even when the phase has moved on, so the entry is pruned at the next "no
        // update".
        raw->ran = true;
        // Example: a new check started within the 2 s sets the phase to checking, so this callback
        // neither acknowledges nor closes.
        if (self->state_->phase().kind() == Kind::upToDate) {
            self->state_->runAction(self->state_->onAcknowledge());
            self->closeWindow();
        }
    });
    // Entries whose callbacks already fired are removed before the new one is added; unfired ones
    // stay.
    std::erase_if(automaticCloses_, [](const auto& entry) { return entry->ran; });
    automaticCloses_.push_back(std::move(pending));
}

// 7.
void CustomUserDriver::showUpdaterError(const updates::UpdateError& error,
                                        updates::UpdateAcknowledgement acknowledgement) {
    installReplyIsActive_ = false;
    state_->reset();
    state_->setPhase(UpdateWindowState::Phase::failed(
        error.localizedDescription,
        error.chineseDescription.empty() ? error.localizedDescription : error.chineseDescription));
    state_->setOnAcknowledge(std::move(acknowledgement));
    showWindow();
}

// 8.
void CustomUserDriver::showDownloadInitiated(updates::UpdateCancellation cancel) {
    state_->setPhase(Kind::downloading);
    // Both counters are zeroed because the received-data callback adds to downloadedBytes; without
    // this an earlier download's count would carry over.
    state_->setTotalBytes(0);
    state_->setDownloadedBytes(0);
    state_->setOnCancel(std::move(cancel));
}

// 9.
void CustomUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedLength) {
    state_->setTotalBytes(expectedLength);
}

// 10.
void CustomUserDriver::showDownloadDidReceiveData(std::uint64_t length) {
    // Example: three chunks of 4096 bytes give 12288 bytes received.
    state_->setDownloadedBytes(state_->downloadedBytes() + length);
}

// 11.
void CustomUserDriver::showDownloadDidStartExtractingUpdate() {
    state_->setPhase(Kind::extracting);
    state_->setExtractionProgress(0);
}

// 12.
void CustomUserDriver::showExtractionReceivedProgress(double progress) {
    state_->setExtractionProgress(progress);
}

// 13.
void CustomUserDriver::showReadyToInstallAndRelaunch(updates::UpdateChoiceReply reply) {
    // An empty new version keeps whatever version the record already had; the primary action still
    // switches to installAndRelaunch.
    if (!state_->newVersion().empty()) {
        updateAvailability_.setVersion(state_->newVersion());
    }
    updateAvailability_.setPrimaryAction(PersistentUpdateAvailability::PrimaryAction::installAndRelaunch);
    installReplyIsActive_ = true;
    state_->setPhase(Kind::readyToInstall);
    setChoiceHandlers(reply);
}

// 14.
void CustomUserDriver::showInstallingUpdate(bool, std::function<void()>) {
    // Both arguments are ignored; only the phase changes.
    state_->setPhase(Kind::installing);
}

// 15.
void CustomUserDriver::showUpdateInstalledAndRelaunched(bool, updates::UpdateAcknowledgement acknowledgement) {
    updateAvailability_.clear();
    installReplyIsActive_ = false;
    state_->setPhase(Kind::done);
    // The acknowledgement may be empty, and it is called before the window closes.
    if (acknowledgement) {
        acknowledgement();
    }
    closeWindow();
}

// 16.
void CustomUserDriver::dismissUpdateInstallation() {
    installReplyIsActive_ = false;
    state_->reset();
    closeWindow();
}

// 17.
void CustomUserDriver::showUpdateInFocus() {
    // Only brings back a window that already exists and never builds one.
    if (windowController_ && windowController_->hasWindow()) {
        windowController_->show();
    }
}

bool CustomUserDriver::canInstallAvailableUpdate() const {
    // Both the flag and a stored install handler are required, and the phase must offer install;
    // for example, during downloading this returns false.
    if (!installReplyIsActive_ || !state_->onInstall()) {
        return false;
    }
    const Kind kind = state_->phase().kind();
    return kind == Kind::updateAvailable || kind == Kind::readyToInstall;
}

bool CustomUserDriver::installAvailableUpdateIfPossible() {
    if (!canInstallAvailableUpdate()) {
        return false;
    }
    showWindow();
    // The install handler clears installReplyIsActive_ before it answers install, so a second call
    // returns false.
    state_->runAction(state_->onInstall());
    return true;
}

} // namespace tb
