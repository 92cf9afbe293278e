/*
 * Adapts the update window state into the strings, flags and button lists the QML view reads.
 * Every parameterless signal the state declares is relayed into this object's single changed()
 * signal, so any state change makes the view re-read everything. Each property derives from the
 * phase kind plus a few state fields, and falls back to idle or empty values when no state was
 * given. Presses come back through press, which copies the matching handler and hands it to the
 * state's runAction. buttonForKey maps dismissing and default-accepting keys onto the same button
 * ids.
 */
#include "features/updater/UpdateWindowViewModel.h"

#include "core/l10n/L10n.h"
#include "features/shared/KeyboardRules.h"
#include "features/updater/UpdaterTexts.h"

#include <algorithm>
#include <cmath>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaMethod>
#include <QVariantMap>

namespace tb {

namespace {

using Kind = UpdateWindowState::Phase::Kind;

// The ids here are the names press() recognises; prominent marks the button that buttonForKey
// picks for an accepting key.
QVariantMap button(const char* id, const LocalizedText& title, bool prominent) {
    return {{"id", id}, {"title", title.q()}, {"prominent", prominent}};
}

// A spacer carries only its id, so it has no title, is never prominent and is never chosen by a
// key.
QVariantMap spacer() {
    return {{"id", "spacer"}};
}

} // namespace

UpdateWindowViewModel::UpdateWindowViewModel(UpdateWindowState* state, QObject* parent)
    : QObject(parent), state_(state) {
    if (!state) {
        return;
    }
    // Every property of the state can change what is drawn.
    const QMetaObject* meta = state->metaObject();
    // This class's own parameterless changed() signal is looked up once, then every state signal
    // is connected to it.
    const QMetaMethod relay = metaObject()->method(metaObject()->indexOfSignal("changed()"));
    // Starting past QObject's methods keeps QObject's own destroyed() out of the relay. Only
    // signals without parameters are connected, which covers each property's change signal.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0) {
            connect(state, method, this, relay);
        }
    }
}

Kind UpdateWindowViewModel::kind() const {
    // Without a state, every property reads as in the idle phase.
    return state_ ? state_->phase().kind() : Kind::idle;
}

QString UpdateWindowViewModel::phase() const {
    return QString::fromLatin1(UpdateWindowState::Phase::name(kind()));
}

QString UpdateWindowViewModel::content() const {
    const Kind current = kind();
    // Idle and done both draw the empty content; every other phase uses its own name, such as
    // "downloading".
    return current == Kind::idle || current == Kind::done ? QStringLiteral("empty") : phase();
}

QString UpdateWindowViewModel::notes() const {
    if (!state_) {
        return QStringLiteral("none");
    }
    if (state_->hasReleaseNotes()) {
        return QStringLiteral("page");
    }
    // Present notes win over pending ones: "page" if there are notes, else "loading" while they
    // are pending, else "none".
    return state_->releaseNotesPending() ? QStringLiteral("loading") : QStringLiteral("none");
}

QString UpdateWindowViewModel::notesPage() const {
    // The HTML is returned only while the notes flag is set, so HTML left behind with the flag
    // cleared is not shown.
    return state_ && state_->hasReleaseNotes() ? qs(state_->releaseNotesHTML()) : QString();
}

QString UpdateWindowViewModel::title() const {
    return state_ ? qs(L10n::updateVersionAvailable(state_->newVersion())) : QString();
}

QString UpdateWindowViewModel::currentVersionLine() const {
    return state_ ? qs(L10n::updateCurrentVersion(state_->currentVersion())) : QString();
}

bool UpdateWindowViewModel::showCriticalBadge() const {
    return state_ && state_->isCritical();
}

QString UpdateWindowViewModel::criticalBadgeText() const {
    return UpdaterTexts::criticalBadge.q();
}

QIcon UpdateWindowViewModel::applicationIcon() {
    const QIcon window = QGuiApplication::windowIcon();
    // Falls back to the icon bundled in the resources when the application has none set.
    return window.isNull() ? QIcon(QStringLiteral(":/Tallybrook/app/io.tallybrook.Tallybrook.svg")) : window;
}

bool UpdateWindowViewModel::showAppIcon() const {
    // The icon is built on each read; the result is false only when neither the application icon
    // nor the bundled one is available.
    return !applicationIcon().isNull();
}

QString UpdateWindowViewModel::statusText() const {
    switch (kind()) {
    case Kind::checking: return UpdaterTexts::checking.q();
    case Kind::downloading: return UpdaterTexts::downloading.q();
    case Kind::extracting: return UpdaterTexts::extracting.q();
    case Kind::readyToInstall: return UpdaterTexts::ready.q();
    case Kind::installing: return UpdaterTexts::installing.q();
    case Kind::upToDate: return UpdaterTexts::upToDate.q();
    // Only the error text comes from the state, in the language that Phase::message picks.
    case Kind::error: return state_ ? qs(state_->phase().message()) : QString();
    case Kind::idle:
    case Kind::done:
    case Kind::updateAvailable: return {};
    }
    return {};
}

QString UpdateWindowViewModel::statusSymbol() const {
    switch (kind()) {
    case Kind::readyToInstall: return QStringLiteral("checkmark.circle");
    case Kind::upToDate: return QStringLiteral("checkmark.circle.fill");
    case Kind::error: return QStringLiteral("exclamationmark.triangle");
    default: return {};
    }
}

QString UpdateWindowViewModel::statusSymbolColor() const {
    // Green is returned for every non-error phase, including those with no symbol.
    return kind() == Kind::error ? QStringLiteral("orange") : QStringLiteral("green");
}

bool UpdateWindowViewModel::showSpinner() const {
    const Kind current = kind();
    // Extraction shows a spinner only until it reports positive progress, then switches to the
    // bar.
    return current == Kind::checking || current == Kind::installing ||
           (current == Kind::extracting && !showProgressBar());
}

bool UpdateWindowViewModel::showProgressBar() const {
    if (!state_) {
        return false;
    }
    if (kind() == Kind::downloading) {
        return true;
    }
    // Zero, negative and not-a-number progress draw a spinner.
    return kind() == Kind::extracting && state_->extractionProgress() > 0;
}

double UpdateWindowViewModel::progressValue() const {
    if (!state_) {
        return 0;
    }
    const double value = kind() == Kind::downloading ? state_->downloadProgress() : state_->extractionProgress();
    // Clamped for the bar even though downloadProgress may exceed 1: 6 MB of 5 MB shows as full,
    // and NaN or infinity shows as empty.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
}

QString UpdateWindowViewModel::progressLabel() const {
    // Only the download phase has a text label; extraction draws its bar without one.
    return state_ && kind() == Kind::downloading ? qs(state_->downloadProgressLabel()) : QString();
}

QString UpdateWindowViewModel::notesLoadingText() const {
    return UpdaterTexts::notesLoading.q();
}

QString UpdateWindowViewModel::noNotesText() const {
    return UpdaterTexts::noNotes.q();
}

QVariantList UpdateWindowViewModel::buttons() const {
    switch (kind()) {
    case Kind::updateAvailable:
        // Update available and ready to install share one layout and differ only in the install
        // title.
        return {button("skip", UpdaterTexts::skip, false), spacer(), button("later", UpdaterTexts::later, false),
                button("install", UpdaterTexts::installUpdate, true)};
    case Kind::readyToInstall:
        return {button("skip", UpdaterTexts::skip, false), spacer(), button("later", UpdaterTexts::later, false),
                button("install", UpdaterTexts::installAndRelaunch, true)};
    // Cancel is not prominent, so while downloading an accepting key presses nothing.
    case Kind::downloading: return {spacer(), button("cancel", UpdaterTexts::cancel, false)};
    // Done is both the dismiss target and the prominent button, so either kind of key acknowledges
    // the error.
    case Kind::error: return {spacer(), button("done", UpdaterTexts::done, true)};
    default: return {};
    }
}

QString UpdateWindowViewModel::buttonForKey(int key) const {
    const bool escape = KeyboardRules::dismisses(key);
    const bool accept = KeyboardRules::acceptsDefault(key);
    // The first matching button wins, in list order; skip is never chosen by a key.
    for (const QVariant& entry : buttons()) {
        const QVariantMap map = entry.toMap();
        const QString id = map.value("id").toString();
        // A dismissing key picks whichever of later, cancel or done the phase shows; each list
        // holds at most one of them.
        if (escape && (id == QLatin1String("later") || id == QLatin1String("cancel") || id == QLatin1String("done"))) {
            return id;
        }
        if (accept && map.value("prominent").toBool()) {
            return id;
        }
    }
    return {};
}

void UpdateWindowViewModel::press(const QString& name) {
    if (!state_) {
        return;
    }
    // The handler as it is at the moment of the press.
    UpdateWindowState::Action action;
    // Ids with no branch, such as "spacer", return here without clearing any handler.
    if (name == QLatin1String("skip")) {
        action = state_->onSkip();
    } else if (name == QLatin1String("later")) {
        action = state_->onDismiss();
    } else if (name == QLatin1String("install")) {
        action = state_->onInstall();
    } else if (name == QLatin1String("cancel")) {
        action = state_->onCancel();
    } else if (name == QLatin1String("done")) {
        action = state_->onAcknowledge();
    } else {
        return;
    }
    // runAction clears every handler before calling this copy, so a double click or key repeat
    // fires nothing the second time unless the action set new handlers.
    state_->runAction(std::move(action));
}

} // namespace tb
