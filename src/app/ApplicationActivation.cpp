/*
 * Keeps the process-wide activation policy and applies it window by window. setPolicy stores the
 * policy, reapplies it to every visible top-level window and signals the change. applyTo makes a
 * normal window skip the taskbar only under accessory.
 */
#include "app/ApplicationActivation.h"

#include "app/X11Desktop.h"

#include <QGuiApplication>
#include <QWindow>

namespace tb {

ApplicationActivation& ApplicationActivation::shared() {
    static ApplicationActivation* const instance = new ApplicationActivation();
    return *instance;
}

const char* rawValue(ApplicationActivation::Policy policy) {
    return policy == ApplicationActivation::Policy::regular ? "regular" : "accessory";
}

void ApplicationActivation::setPolicy(Policy policy) {
    policy_ = policy;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Hidden windows are left for applyTo when they are shown.
        if (window->isVisible()) {
            applyTo(*window);
        }
    }
    emit policyChanged();
}

void ApplicationActivation::applyTo(QWindow& window) const {
    // The popover and other tool windows always stay out of the taskbar.
    if (window.type() == Qt::Tool || window.type() == Qt::Popup || window.type() == Qt::ToolTip) {
        return;
    }
    X11Desktop::setSkipTaskbar(window, policy_ == Policy::accessory);
}

} // namespace tb
