/*
 * Implements the update window's observable state. Each setter stores its value and then emits
 * that property's own change signal, whether or not the value differs. The download fraction and
 * its byte-count label are computed on read from the two byte counters. reset returns every
 * property to its initial value; runAction clears all handlers before invoking the one it was
 * given.
 */
#include "features/updater/UpdateWindowState.h"

#include <algorithm>
#include <cstdint>
#include <QLocale>

namespace tb {

const char* UpdateWindowState::Phase::name(Kind kind) {
    switch (kind) {
    case error: return "error";
    case idle: return "idle";
    case checking: return "checking";
    case updateAvailable: return "updateAvailable";
    case downloading: return "downloading";
    case extracting: return "extracting";
    case readyToInstall: return "readyToInstall";
    case installing: return "installing";
    case upToDate: return "upToDate";
    case done: return "done";
    }
    // Reached only for a value outside the enumeration, which falls back to the idle name.
    return "idle";
}

void UpdateWindowState::setPhase(Phase phase) {
    // The signal follows the store, so a listener reading phase() sees the new value.
    phase_ = std::move(phase);
    emit phaseChanged();
}
void UpdateWindowState::setNewVersion(std::string version) {
    newVersion_ = std::move(version);
    emit newVersionChanged();
}
void UpdateWindowState::setCurrentVersion(std::string version) {
    currentVersion_ = std::move(version);
    emit currentVersionChanged();
}
void UpdateWindowState::setIsCritical(bool critical) {
    isCritical_ = critical;
    emit isCriticalChanged();
}
void UpdateWindowState::setReleaseNotesHTML(std::string html) {
    releaseNotesHTML_ = std::move(html);
    emit releaseNotesHTMLChanged();
}
void UpdateWindowState::setHasReleaseNotes(bool has) {
    hasReleaseNotes_ = has;
    emit hasReleaseNotesChanged();
}
void UpdateWindowState::setReleaseNotesPending(bool pending) {
    releaseNotesPending_ = pending;
    emit releaseNotesPendingChanged();
}
void UpdateWindowState::setTotalBytes(std::uint64_t bytes) {
    totalBytes_ = bytes;
    emit totalBytesChanged();
}
void UpdateWindowState::setDownloadedBytes(std::uint64_t bytes) {
    downloadedBytes_ = bytes;
    emit downloadedBytesChanged();
}
void UpdateWindowState::setExtractionProgress(double progress) {
    extractionProgress_ = progress;
    emit extractionProgressChanged();
}
void UpdateWindowState::setOnInstall(Action action) {
    onInstall_ = std::move(action);
    emit onInstallChanged();
}
void UpdateWindowState::setOnSkip(Action action) {
    onSkip_ = std::move(action);
    emit onSkipChanged();
}
void UpdateWindowState::setOnDismiss(Action action) {
    onDismiss_ = std::move(action);
    emit onDismissChanged();
}
void UpdateWindowState::setOnCancel(Action action) {
    onCancel_ = std::move(action);
    emit onCancelChanged();
}
void UpdateWindowState::setOnAcknowledge(Action action) {
    onAcknowledge_ = std::move(action);
    emit onAcknowledgeChanged();
}

double UpdateWindowState::downloadProgress() const {
    // A zero total means unknown and yields 0 instead of a division by zero; 3,000,000 of
    // 5,000,000 bytes gives 0.6.
    if (totalBytes_ == 0) {
        return 0;
    }
    return static_cast<double>(downloadedBytes_) / static_cast<double>(totalBytes_);
}

std::string UpdateWindowState::byteCount(std::uint64_t bytes) {
    // The file-count style: decimal units, the system's locale.
    const auto clamped = static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX));
    const QLocale locale = QLocale::system();
    // One decimal in SI units: 1,234,567 bytes reads "1.2 MB" in an English locale.
    QString text = locale.formattedDataSize(clamped, 1, QLocale::DataSizeSIFormat);
    // Whole amounts read "5 MB", as the system formatter writes them.
    text.replace(locale.decimalPoint() + locale.zeroDigit() + QLatin1Char(' '), QStringLiteral(" "));
    return text.toStdString();
}

std::string UpdateWindowState::downloadProgressLabel() const {
    // Empty for a zero total, matching downloadProgress's handling of an unknown total.
    if (totalBytes_ == 0) {
        return {};
    }
    return byteCount(downloadedBytes_) + " / " + byteCount(totalBytes_);
}

void UpdateWindowState::reset() {
    // Each setter emits, so a reset notifies every property, even those already at their defaults.
    setPhase(Phase::idle);
    setNewVersion({});
    setCurrentVersion({});
    setIsCritical(false);
    setReleaseNotesHTML({});
    setHasReleaseNotes(false);
    setReleaseNotesPending(false);
    setTotalBytes(0);
    setDownloadedBytes(0);
    setExtractionProgress(0);
    clearActionHandlers();
}

void UpdateWindowState::clearActionHandlers() {
    setOnInstall({});
    setOnSkip({});
    setOnDismiss({});
    setOnCancel({});
    setOnAcknowledge({});
}

void UpdateWindowState::runAction(Action action) {
    // Clearing first means handlers the action installs survive. The action runs from this
    // parameter, so clearing the stored handler does not destroy the one being called.
    clearActionHandlers();
    if (action) {
        action();
    }
}

} // namespace tb
