/*
 * Keeps one installed set of routes in a function-local static and forwards each call to it.
 * Install replaces the whole set, routes and all.
 */
#include "app/seams/WindowRouting.h"

namespace tb::WindowRouting {
namespace {

Routes& installed() {
    static Routes routes;
    return routes;
}

} // namespace

void install(Routes routes) {
    installed() = std::move(routes);
}

void show(const std::string& id) {
    if (installed().show) {
        installed().show(id);
    }
}

void close(const std::string& id) {
    if (installed().close) {
        installed().close(id);
    }
}

bool hasVisibleWindow(const std::set<std::string>& excluding) {
    // A route left empty reads as no window, so both queries return false instead of calling it.
    return installed().hasVisibleWindow && installed().hasVisibleWindow(excluding);
}

bool isVisible(const std::string& id) {
    return installed().isVisible && installed().isVisible(id);
}

} // namespace tb::WindowRouting
