#include "features/shared/QuickHoverHelp.h"

#include <algorithm>
#include <chrono>

namespace tb {

QuickHoverHelp::QuickHoverHelp(QObject* parent) : QObject(parent), clock_(&ServiceClock::system()) {}

QuickHoverHelp::QuickHoverHelp(QString text, QuickHoverHelpTiming timing, ServiceClock& clock,
                               QObject* parent)
    : QObject(parent), text_(std::move(text)), timing_(timing), clock_(&clock) {}

void QuickHoverHelp::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        emit textChanged();
    }
}

void QuickHoverHelp::setShowDelayMilliseconds(int milliseconds) {
    timing_.showDelayMilliseconds = milliseconds;
    emit timingChanged();
}

void QuickHoverHelp::setHideDelayMilliseconds(int milliseconds) {
    timing_.hideDelayMilliseconds = milliseconds;
    emit timingChanged();
}

void QuickHoverHelp::schedule(bool showing) {
    // A cancelled call never runs, so a superseded wait cannot write `showing`.
    showTask_.reset();
    hideTask_.reset();
    const auto delay = [](int milliseconds) {
        return std::chrono::milliseconds(std::max(0, milliseconds));
    };
    if (showing) {
        if (showing_) {
            return;
        }
        showTask_ = clock_->schedule(delay(timing_.showDelayMilliseconds), [this] {
            showTask_.reset();
            setShowing(true);
        });
        return;
    }
    hideTask_ = clock_->schedule(delay(timing_.hideDelayMilliseconds), [this] {
        hideTask_.reset();
        setShowing(false);
    });
}

void QuickHoverHelp::dismissed() {
    setShowing(false);
}

void QuickHoverHelp::setShowing(bool showing) {
    if (showing != showing_) {
        showing_ = showing;
        emit showingChanged();
    }
}

} // namespace tb
