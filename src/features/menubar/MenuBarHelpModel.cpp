/*
 * Holds the texts of the menu bar help window as one QVariantMap and rebuilds it when an
 * environment is set, when that environment's menu-bar-unreachable flag changes, or when recheck
 * is called; each rebuild emits contentChanged, which also serves as the notify signal for the
 * environment property. The window and close actions are injectable functions, so they can be
 * replaced before the buttons are used.
 */
#include "features/menubar/MenuBarHelpModel.h"

#include "app/AppEnvironment.h"
#include "app/AppNotifications.h"
#include "core/l10n/L10n.h"
#include "features/menubar/MenuBarTexts.h"

#include <QVariantList>

namespace tb {

// Built with no re-check and reachable, so QML sees a full map with no result fields before any
// environment is set.
MenuBarHelpModel::MenuBarHelpModel(QObject* parent)
    : QObject(parent), content_(build(false, false)), windowActions_(MenuBarWindowActions::live),
      close_([] { MenuBarWindowActions::closeWindow("menubar-help"); }) {}

QObject* MenuBarHelpModel::environment() const {
    return environment_.data();
}

void MenuBarHelpModel::setEnvironment(QObject* environment) {
    // Dropping the old connection first keeps repeated calls from stacking rebuilds, and stops a
    // previous environment from still driving this model.
    disconnect(unreachableConnection_);
    // A non-AppEnvironment object casts to null, and rebuild then treats the icon as reachable.
    environment_ = qobject_cast<AppEnvironment*>(environment);
    if (environment_) {
        unreachableConnection_ = connect(environment_, &AppEnvironment::menuBarUnreachableChanged, this,
                                         &MenuBarHelpModel::rebuild);
    }
    rebuild();
}

// The result keys appear only after a re-check: for example, (true, true) adds the still-hidden
// text, "orange" and an empty symbol, while (false, x) ignores x.
QVariantMap MenuBarHelpModel::build(bool didRecheck, bool unreachable) {
    const QVariantList steps{
        QVariantMap{{"symbol", "puzzle"}, {"text", MenuBarTexts::helpStep1.q()}},
        QVariantMap{{"symbol", "tray"}, {"text", MenuBarTexts::helpStep2.q()}},
        QVariantMap{{"symbol", "slider.horizontal.3"}, {"text", qs(L10n::menuBarHelpStep3())}},
        QVariantMap{{"symbol", "display.2"}, {"text", MenuBarTexts::helpStep4.q()}},
    };
    QVariantMap content{
        {"title", MenuBarTexts::helpTitle.q()},
        {"cause", MenuBarTexts::helpCause.q()},
        {"heading", MenuBarTexts::helpHeading.q()},
        {"steps", steps},
        {"showResult", didRecheck},
        {"taskbarNote", MenuBarTexts::helpTaskbarNote.q()},
        {"recheckLabel", MenuBarTexts::recheck.q()},
        {"dashboardLabel", MenuBarTexts::openDashboard.q()},
        {"gotItLabel", MenuBarTexts::gotIt.q()},
    };
    if (didRecheck) {
        content["resultText"] =
            unreachable ? MenuBarTexts::helpStillHidden.q() : MenuBarTexts::helpVisible.q();
        content["resultColor"] = unreachable ? "orange" : "green";
        content["resultSymbol"] = unreachable ? "" : "checkmark.circle.fill";
    }
    return content;
}

void MenuBarHelpModel::rebuild() {
    // A destroyed environment reads as null through the QPointer, so it counts as reachable rather
    // than being dereferenced.
    content_ = build(didRecheck_, environment_ && environment_->menuBarUnreachable());
    emit contentChanged();
}

void MenuBarHelpModel::recheck() {
    didRecheck_ = true;
    // The notice is posted before rebuilding so that the rebuild reads the unreachable flag stored
    // by handling it.
    AppNotifications::shared().postRecheckVisibility();
    rebuild();
}

void MenuBarHelpModel::openDashboard() {
    if (environment_) {
        // The factory is called on each click, so the actions are bound to the environment current
        // at that moment; with no environment nothing happens.
        const MenuBarWindowActions actions = windowActions_(*environment_);
        actions.requestWindow("dashboard");
        actions.refreshDashboard();
    }
}

void MenuBarHelpModel::gotIt() {
    // setCloseAction may install an empty function, so the call is guarded.
    if (close_) {
        close_();
    }
}

} // namespace tb
