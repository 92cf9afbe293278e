#include "features/sessions/EventPopoverState.h"

#include "features/shared/OverlayPlacement.h"

namespace tb {

EventPopoverState::EventPopoverState(QObject* parent) : EventPopoverState(ServiceClock::system(), parent) {}

EventPopoverState::EventPopoverState(ServiceClock& clock, QObject* parent)
    : QObject(parent), clock_(&clock) {}

void EventPopoverState::setShowingDetails(bool showing) {
    if (showingDetails_ != showing) {
        showingDetails_ = showing;
        emit changed();
    }
}

void EventPopoverState::rowHoverChanged(bool hovering) {
    if (isHovering_ != hovering) {
        isHovering_ = hovering;
        emit changed();
    }
    scheduleVisibility(hovering);
}

void EventPopoverState::popoverHoverChanged(bool hovering) {
    scheduleVisibility(hovering);
}

QPointF EventPopoverState::popoverPosition(const QRectF& row, double width, double height, double windowWidth,
                                           double windowHeight) {
    const double right = windowWidth - windowMargin;
    const double bottom = windowHeight - windowMargin;
    if (row.right() + popoverGap + width <= right) {
        return {row.right() + popoverGap,
                OverlayPlacement::centredWithin(row.center().y(), height, windowMargin, bottom)};
    }
    return {OverlayPlacement::centredWithin(row.right() - width / 2, width, windowMargin, right),
            OverlayPlacement::besideSpanWithin(row.top(), row.bottom(), height, popoverGap, windowMargin, bottom)};
}

void EventPopoverState::scheduleVisibility(bool showing) {
    if (showTask_) {
        showTask_->cancel();
    }
    if (hideTask_) {
        hideTask_->cancel();
    }
    if (showing) {
        if (showingDetails_) {
            return;
        }
        showTask_ = clock_->schedule(openingDelay, [this] { setShowingDetails(true); });
    } else {
        hideTask_ = clock_->schedule(closingDelay, [this] { setShowingDetails(false); });
    }
}

} // namespace tb
