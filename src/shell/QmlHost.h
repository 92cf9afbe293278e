#pragma once

class QQmlEngine;
class QObject;

namespace tb {

// The shared view engine of every window, with the shell's own objects
// added: windowManager (showWindow/closeWindow) and appNotifications
// (postRecheckVisibility). Each window's own context adds windowIdentifier,
// and the settings window settingsTabSelection; the popover's adds
// popoverWindow.
namespace QmlHost {

QQmlEngine& sharedEngine();

// Replaces the updater every view reads (may be null).
void setUpdater(QObject* updater);

} // namespace QmlHost
} // namespace tb
