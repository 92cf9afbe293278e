#pragma once

#include <string>

class QWindow;
class QObject;

namespace tb {

// The few X11 window properties Qt does not set for us. Every call does
// nothing away from the xcb platform (Wayland, offscreen).
namespace X11Desktop {

bool isActive();

// Keeps the window out of the taskbar and the pager (or lets it back in).
// An unmapped window gets the state property before it is mapped; a mapped
// one asks the window manager, and without a window manager the property is
// written directly so the state still reads right.
void setSkipTaskbar(QWindow& window, bool skip);

// On every desktop.
void setSticky(QWindow& window);

// Asks the window manager to raise and focus the window for the user action
// behind `startupId` (a DESKTOP_STARTUP_ID; its "_TIME" part is the time of
// that action, which focus-stealing prevention weighs), and marks that
// start-up as finished. False away from the xcb platform.
bool activate(QWindow& window, const std::string& startupId);

// Whether the window's state property names the taskbar skip.
bool skipsTaskbar(QWindow& window);

// Calls `receiver`'s slot `member` (a SLOT() text) when an XEmbed tray host
// appears or leaves; false when the platform has no such notice.
bool connectTrayHostChanged(QObject* receiver, const char* member);

} // namespace X11Desktop
} // namespace tb
