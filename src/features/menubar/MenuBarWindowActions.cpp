/*
 * Keeps two process-wide function slots, one that shows and one that closes a window by
 * identifier, both filled in by the window manager. The live action set forwards window requests
 * to the first slot and dashboard refreshes to the given environment, which must outlive the
 * actions.
 */
#include "features/menubar/MenuBarWindowActions.h"

#include "app/AppEnvironment.h"

namespace tb {
namespace {

MenuBarWindowActions::WindowRequester& windowRequester() {
    static MenuBarWindowActions::WindowRequester requester;
    return requester;
}

MenuBarWindowActions::WindowRequester& windowCloser() {
    static MenuBarWindowActions::WindowRequester closer;
    return closer;
}

} // namespace

void MenuBarWindowActions::setWindowCloser(WindowRequester closer) {
    windowCloser() = std::move(closer);
}

void MenuBarWindowActions::closeWindow(const std::string& windowID) {
    if (const auto& closer = windowCloser()) {
        closer(windowID);
    }
}

void MenuBarWindowActions::setWindowRequester(WindowRequester requester) {
    windowRequester() = std::move(requester);
}

MenuBarWindowActions MenuBarWindowActions::live(AppEnvironment& env) {
    return {
        [](const std::string& windowID) {
            if (const auto& requester = windowRequester()) {
                requester(windowID);
            }
        },
        [&env] { env.refreshDashboard("internal", nullptr); },
    };
}

} // namespace tb
