#pragma once

#include "app/SingleInstance.h"
#include "core/env/ProcessEnvironment.h"

#include <functional>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace tb {

// What the process entry does before the application object exists, and the
// one application-wide setting it makes right after.
namespace AppEntry {

inline constexpr const char* noDisplayMessage =
    "tallybrook: no graphical session. Try: xvfb-run -a make run (with trayer), or QT_QPA_PLATFORM=offscreen "
    "make run.";

// Whether a window system can be reached: an explicit Qt platform, a Wayland
// display, or an X display that accepts a connection (`connectX` tries one).
bool hasGraphicalSession(const Environment& environment,
                         const std::function<bool(const std::string& display)>& connectX);
bool canConnectX(const std::string& display);

// The probe's connection to the X display, kept open until the application
// object has made its own: an X server started without -noreset (as xvfb-run
// starts it) resets when its last client leaves, and refuses a connection that
// arrives during the reset. A probe that meets such a reset (the display's
// socket is there, the connection is refused) tries again for a short while.
class XDisplayHold {
public:
    XDisplayHold() = default;
    XDisplayHold(const XDisplayHold&) = delete;
    XDisplayHold& operator=(const XDisplayHold&) = delete;
    ~XDisplayHold();

    bool connect(const std::string& display);
    void release();

private:
    ::xcb_connection_t* connection_ = nullptr;
};

// The "app.start" record, only with developer mode on in the QA-aware settings.
void recordStart(const Environment& environment, const Arguments& arguments);

// Gives every window, whoever builds it, the application's icon (the one
// installed for the menu entry).
void setApplicationIcon();
inline constexpr const char* applicationIconPath = ":/Tallybrook/app/io.tallybrook.Tallybrook.svg";

// What the user is told when the claim on the data folder ends the launch,
// in the active language; nothing when the launch goes on (or was handed to
// the running copy).
std::optional<std::string> launchFailureText(const SingleInstance& instance, SingleInstance::Role role);

// Says why the launch ends: on standard error always, and in a small window
// where someone looks at the screen (a real window system, not a QA run),
// returning once the user closes it.
void reportLaunchFailure(const std::string& text, const Environment& environment, const Arguments& arguments);

} // namespace AppEntry
} // namespace tb
