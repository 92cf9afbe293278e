#pragma once

#include <functional>
#include <set>
#include <string>

namespace tb {

// What the application state and the views ask of the windows, without
// knowing the shell that makes them. The shell's window manager installs its
// routes when it is made; until then there are no windows: showing does
// nothing and no window is visible.
namespace WindowRouting {

struct Routes {
    std::function<void(const std::string& id)> show;
    std::function<void(const std::string& id)> close;
    std::function<bool(const std::set<std::string>& excluding)> hasVisibleWindow;
    std::function<bool(const std::string& id)> isVisible;
};

void install(Routes routes);

void show(const std::string& id);
void close(const std::string& id);
bool hasVisibleWindow(const std::set<std::string>& excluding);
bool isVisible(const std::string& id);

} // namespace WindowRouting
} // namespace tb
