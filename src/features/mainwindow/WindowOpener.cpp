/*
 * Holds one process-wide show handler in a function-local static; show() forwards an identifier to
 * it, and install() replaces it.
 */
#include "features/mainwindow/WindowOpener.h"

namespace tb::WindowOpener {

namespace {
std::function<void(const std::string&)>& handler() {
    static std::function<void(const std::string&)> show;
    return show;
}
} // namespace

void install(std::function<void(const std::string&)> show) {
    handler() = std::move(show);
}

void show(const std::string& identifier) {
    if (handler()) {
        handler()(identifier);
    }
}

} // namespace tb::WindowOpener
