#pragma once

#include <functional>
#include <string>

namespace tb {

// How the views ask for another window ("settings", "menubar-help", …): the
// window manager installs its show() here at start. Without one, a request
// does nothing.
namespace WindowOpener {
void install(std::function<void(const std::string&)> show);
void show(const std::string& identifier);
} // namespace WindowOpener

} // namespace tb
