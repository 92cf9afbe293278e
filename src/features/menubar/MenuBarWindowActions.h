#pragma once

#include <functional>
#include <string>

namespace tb {

class AppEnvironment;

// How the popover opens windows and asks for a dashboard refresh; the live
// form goes to the window manager and to the application state.
struct MenuBarWindowActions {
    std::function<void(const std::string& windowID)> requestWindow;
    std::function<void()> refreshDashboard;

    // Windows through the process's window manager; the dashboard refresh on
    // `env` with the trigger "internal".
    static MenuBarWindowActions live(AppEnvironment& env);

    // The window manager installs how a window identifier is shown; before
    // it does, requesting a window does nothing.
    using WindowRequester = std::function<void(const std::string& windowID)>;
    static void setWindowRequester(WindowRequester requester);
    // Likewise how a window is closed (the help window's "Got it").
    static void setWindowCloser(WindowRequester closer);
    static void closeWindow(const std::string& windowID);
};

} // namespace tb
