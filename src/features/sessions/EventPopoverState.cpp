/*
 * Runs each event row's hover timing and the rule that only one row shows its details. Hover
 * changes on the row or on the popover go through scheduleVisibility, which cancels both pending
 * calls and then schedules an open after openingDelay or a close after closingDelay.
 * setShowingDetails tells the group when a row opens, and the group closes the row that showed
 * before. popoverPosition and keepsPopover are pure geometry.
 */
#include "features/sessions/EventPopoverState.h"

#include "features/shared/OverlayPlacement.h"

namespace tb {

EventPopoverState::EventPopoverState(QObject* parent) : EventPopoverState(ServiceClock::system(), parent) {}

EventPopoverState::EventPopoverState(ServiceClock& clock, QObject* parent)
    : QObject(parent), clock_(&clock) {}

void EventPopoverGroup::opened(EventPopoverState* state) {
    if (showing_ == state) {
        return;
    }
    // showing_ is replaced before the old row is closed. Closing never calls opened, so this does
    // not re-enter.
    QPointer<EventPopoverState> before = showing_;
    showing_ = state;
    if (before) {
        before->setShowingDetails(false);
    }
}

void EventPopoverState::setShowingDetails(bool showing) {
    if (showingDetails_ != showing) {
        showingDetails_ = showing;
        // Only an opening reports to the group. A closed row stays the group's showing_ until
        // another row opens, and closing it again changes nothing.
        if (showing && group_) {
            group_->opened(this);
        }
        emit changed();
    }
}

void EventPopoverState::setGroup(EventPopoverGroup* group) {
    if (group_ != group) {
        group_ = group;
        // A row that is already open when it joins a group claims the group, closing the row that
        // showed.
        if (group_ && showingDetails_) {
            group_->opened(this);
        }
        emit groupChanged();
    }
}

bool EventPopoverState::keepsPopover(const QRectF& row, const QRectF& shown) {
    // The overlap must be more than half a pixel tall. A row that only touches the visible part
    // along an edge has zero overlap and loses its popover.
    return row.intersected(shown).height() > 0.5;
}

void EventPopoverState::rowHoverChanged(bool hovering) {
    if (isHovering_ != hovering) {
        isHovering_ = hovering;
        emit changed();
    }
    // Reschedules even when the flag is unchanged, so each hover report restarts the wait.
    scheduleVisibility(hovering);
}

void EventPopoverState::popoverHoverChanged(bool hovering) {
    scheduleVisibility(hovering);
}

QPointF EventPopoverState::popoverPosition(const QRectF& row, double width, double height, double windowWidth,
                                           double windowHeight) {
    const double right = windowWidth - windowMargin;
    const double bottom = windowHeight - windowMargin;
    // Example: window 800 wide, row ending at 500, popover 200 wide: 500 + 4 + 200 = 704 ≤ 796, so
    // the popover goes at x = 504.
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
        // Entering while already shown only cancels the pending close.
        if (showingDetails_) {
            return;
        }
        // Assigning a new handle drops the earlier one.
        showTask_ = clock_->schedule(openingDelay, [this] { setShowingDetails(true); });
    } else {
        hideTask_ = clock_->schedule(closingDelay, [this] { setShowingDetails(false); });
    }
}

} // namespace tb
