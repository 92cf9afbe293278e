#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "services/platform/ServiceClock.h"

#include <memory>
#endif
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>

namespace tb {

class EventPopoverState;

// The event rows of one view, of which one at a time shows its details: a
// row that opens them (by the keys or the resting pointer) closes the one
// that showed, so that Escape always has one popover to close.
class EventPopoverGroup : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `state` opened its details: any other row's close.
    void opened(EventPopoverState* state);
    EventPopoverState* showing() const { return showing_; }

private:
    QPointer<EventPopoverState> showing_;
};

// The hover state of one event row: the highlight follows the pointer at
// once, the details popover opens after the pointer rests 0.2 s on the row and
// closes 0.12 s after it leaves both the row and the popover. Waits run on
// the continuous clock; a newer hover change cancels both pending ones.
class EventPopoverState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showingDetails READ showingDetails WRITE setShowingDetails NOTIFY changed)
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY changed)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY changed)
    Q_PROPERTY(double highlightOpacity READ highlightOpacity NOTIFY changed)
    Q_PROPERTY(tb::EventPopoverGroup* group READ group WRITE setGroup NOTIFY groupChanged)

public:
    static constexpr auto openingDelay = std::chrono::milliseconds(200);
    static constexpr auto closingDelay = std::chrono::milliseconds(120);

    explicit EventPopoverState(QObject* parent = nullptr);
    EventPopoverState(ServiceClock& clock, QObject* parent = nullptr);

    bool showingDetails() const { return showingDetails_; }
    // A dismissal by the toolkit (a press outside, Esc) writes false here.
    void setShowingDetails(bool showing);
    bool isHovering() const { return isHovering_; }
    bool highlighted() const { return isHovering_ || showingDetails_; }
    double highlightOpacity() const { return highlighted() ? 0.12 : 0.05; }
    EventPopoverGroup* group() const { return group_; }
    void setGroup(EventPopoverGroup* group);

    // The pointer entered or left the row itself.
    Q_INVOKABLE void rowHoverChanged(bool hovering);
    // The pointer entered or left the open popover.
    Q_INVOKABLE void popoverHoverChanged(bool hovering);

    // Where the details popover of a row goes, in its window's coordinates,
    // always inside the window: beside the row's trailing edge, centred on it,
    // when the window has room there; else under the row at its trailing edge,
    // or above it when the row is too near the window's bottom.
    static constexpr double popoverGap = 4;
    static constexpr double windowMargin = 4;
    Q_INVOKABLE static QPointF popoverPosition(const QRectF& row, double width, double height,
                                               double windowWidth, double windowHeight);
    // Whether an open popover stays with its row once the list scrolled:
    // while some of the row shows in the list's visible part (both in the
    // same coordinates); a row scrolled out of sight takes its popover away.
    Q_INVOKABLE static bool keepsPopover(const QRectF& row, const QRectF& shown);

signals:
    void changed();
    void groupChanged();

private:
    void scheduleVisibility(bool showing);

    ServiceClock* clock_;
    QPointer<EventPopoverGroup> group_;
    bool showingDetails_ = false;
    bool isHovering_ = false;
    // Dropping a handle cancels its call, so a removed row changes nothing.
    std::unique_ptr<ServiceClock::ScheduledCall> showTask_;
    std::unique_ptr<ServiceClock::ScheduledCall> hideTask_;
};

} // namespace tb
