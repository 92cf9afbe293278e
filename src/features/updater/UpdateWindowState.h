#pragma once

#include "core/l10n/Language.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <QObject>
#include <QString>
#include <string>

namespace tb {

// The observable state behind the update window: written by the user driver
// and the preview launcher, drawn by the window's view model, read by the
// window controller when the window closes. Each property announces its own
// writes. Main thread only.
class UpdateWindowState : public QObject {
    Q_OBJECT

public:
    // One step of an update session; `error` carries its message.
    class Phase {
    public:
        enum Kind { error, idle, checking, updateAvailable, downloading, extracting, readyToInstall, installing,
                    upToDate, done };

        Phase(Kind kind = idle) : kind_(kind) {}
        // An error with its text in each interface language; with one text,
        // the same in both.
        static Phase failed(std::string message, std::optional<std::string> chinese = std::nullopt) {
            Phase phase(error);
            phase.chinese_ = chinese ? std::move(*chinese) : message;
            phase.message_ = std::move(message);
            return phase;
        }
        Kind kind() const { return kind_; }
        // The error's text in the active language; empty for the other phases.
        const std::string& message() const {
            return ActiveLanguage::get() == Language::simplifiedChinese ? chinese_ : message_;
        }
        bool operator==(const Phase& other) const = default;
        static const char* name(Kind kind);

    private:
        Kind kind_;
        std::string message_;
        std::string chinese_;
    };

    // An action that answers the update layer; empty when none is set.
    using Action = std::function<void()>;

    explicit UpdateWindowState(QObject* parent = nullptr) : QObject(parent) {}

    const Phase& phase() const { return phase_; }
    const std::string& newVersion() const { return newVersion_; }
    const std::string& currentVersion() const { return currentVersion_; }
    bool isCritical() const { return isCritical_; }
    const std::string& releaseNotesHTML() const { return releaseNotesHTML_; }
    bool hasReleaseNotes() const { return hasReleaseNotes_; }
    bool releaseNotesPending() const { return releaseNotesPending_; }
    std::uint64_t totalBytes() const { return totalBytes_; }
    std::uint64_t downloadedBytes() const { return downloadedBytes_; }
    double extractionProgress() const { return extractionProgress_; }
    const Action& onInstall() const { return onInstall_; }
    const Action& onSkip() const { return onSkip_; }
    const Action& onDismiss() const { return onDismiss_; }
    const Action& onCancel() const { return onCancel_; }
    const Action& onAcknowledge() const { return onAcknowledge_; }

    void setPhase(Phase phase);
    void setNewVersion(std::string version);
    void setCurrentVersion(std::string version);
    void setIsCritical(bool critical);
    void setReleaseNotesHTML(std::string html);
    void setHasReleaseNotes(bool has);
    void setReleaseNotesPending(bool pending);
    void setTotalBytes(std::uint64_t bytes);
    void setDownloadedBytes(std::uint64_t bytes);
    void setExtractionProgress(double progress);
    void setOnInstall(Action action);
    void setOnSkip(Action action);
    void setOnDismiss(Action action);
    void setOnCancel(Action action);
    void setOnAcknowledge(Action action);

    // Not clamped: above 1 when more arrives than was announced.
    double downloadProgress() const;
    // "1.2 MB / 5 MB" (1000-based), empty while the total is unknown.
    std::string downloadProgressLabel() const;
    static std::string byteCount(std::uint64_t bytes);

    void reset();
    void clearActionHandlers();
    // Fires `action` (a handler as read just before) at most once: every
    // handler is cleared first, so handlers the action makes the driver set
    // at once survive, and a second press finds nothing.
    void runAction(Action action);

signals:
    void phaseChanged();
    void newVersionChanged();
    void currentVersionChanged();
    void isCriticalChanged();
    void releaseNotesHTMLChanged();
    void hasReleaseNotesChanged();
    void releaseNotesPendingChanged();
    void totalBytesChanged();
    void downloadedBytesChanged();
    void extractionProgressChanged();
    void onInstallChanged();
    void onSkipChanged();
    void onDismissChanged();
    void onCancelChanged();
    void onAcknowledgeChanged();

private:
    Phase phase_;
    std::string newVersion_;
    std::string currentVersion_;
    bool isCritical_ = false;
    std::string releaseNotesHTML_;
    bool hasReleaseNotes_ = false;
    bool releaseNotesPending_ = false;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t downloadedBytes_ = 0;
    double extractionProgress_ = 0;
    Action onInstall_;
    Action onSkip_;
    Action onDismiss_;
    Action onCancel_;
    Action onAcknowledge_;
};

} // namespace tb
