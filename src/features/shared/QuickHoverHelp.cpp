/*
 * Keeps the hover-popover state. `schedule` cancels any pending wait and starts a delayed show or
 * hide on the clock. Each callback clears its own task, then sets `showing`, which emits only on a
 * change. The static helpers size and place the popover.
 */
#include "features/shared/QuickHoverHelp.h"

#include "features/shared/OverlayPlacement.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tb {

// Uses the system clock, zero delays and empty text.
QuickHoverHelp::QuickHoverHelp(QObject* parent) : QObject(parent), clock_(&ServiceClock::system()) {}

QuickHoverHelp::QuickHoverHelp(QString text, QuickHoverHelpTiming timing, ServiceClock& clock,
                               QObject* parent)
    : QObject(parent), text_(std::move(text)), timing_(timing), clock_(&clock) {}

double QuickHoverHelp::popoverWidth(double textWidth) {
    // Rounds up so that a fractional width cannot force a wrap, and treats a negative width as 0:
    // 100.2 gives 101 + 20 = 121.
    return std::min(std::ceil(std::max(textWidth, 0.0)) + 2 * horizontalPadding, maximumWidth);
}

double QuickHoverHelp::popoverX(double viewX, double viewWidth, double popoverWidth, double windowWidth) {
    // The centring is done in window coordinates, and `viewX` is then subtracted to make the
    // result relative to the view.
    return OverlayPlacement::centredWithin(viewX + viewWidth / 2, popoverWidth, windowMargin,
                                           windowWidth - windowMargin) -
           viewX;
}

void QuickHoverHelp::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        emit textChanged();
    }
}

void QuickHoverHelp::setShowDelayMilliseconds(int milliseconds) {
    timing_.showDelayMilliseconds = milliseconds;
    // The timing setters emit even when the value is unchanged.
    emit timingChanged();
}

void QuickHoverHelp::setHideDelayMilliseconds(int milliseconds) {
    timing_.hideDelayMilliseconds = milliseconds;
    emit timingChanged();
}

void QuickHoverHelp::schedule(bool showing) {
    // A cancelled call never runs, so a superseded wait cannot write `showing`.
    showTask_.reset();
    // Because both waits are cancelled, coming back during the hide delay drops the pending hide.
    hideTask_.reset();
    const auto delay = [](int milliseconds) {
        // Negative delays count as zero.
        return std::chrono::milliseconds(std::max(0, milliseconds));
    };
    if (showing) {
        // Already open: nothing new is scheduled, and the pending hide has just been cancelled.
        if (showing_) {
            return;
        }
        showTask_ = clock_->schedule(delay(timing_.showDelayMilliseconds), [this] {
            // The task is cleared first so that `hasPendingShow` is false by the time
            // `showingChanged` observers run.
            showTask_.reset();
            setShowing(true);
        });
        return;
    }
    // Leaving always schedules a hide, even when the popover is closed. It also cancels a show
    // that is still waiting.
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
