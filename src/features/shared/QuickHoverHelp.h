#pragma once

// moc cannot parse <concepts>, which the clock brings in.
#ifndef Q_MOC_RUN
#include "services/platform/ServiceClock.h"
#endif

#include <memory>
#include <QObject>
#include <QString>

namespace tb {

struct QuickHoverHelpTiming {
    int showDelayMilliseconds = 0;
    int hideDelayMilliseconds = 0;

    bool operator==(const QuickHoverHelpTiming&) const = default;
};

// When the small help popover of a hovered view opens and closes: it opens
// after the pointer has rested on the view for the show delay and closes the
// hide delay after it left; coming back before the hide happens keeps it
// open. Waits run on the injected clock, never inside the hover call itself.
// QuickHoverHelp.qml feeds it the hover state and shows `showing`.
class QuickHoverHelp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int showDelayMilliseconds READ showDelayMilliseconds WRITE setShowDelayMilliseconds NOTIFY
                   timingChanged)
    Q_PROPERTY(int hideDelayMilliseconds READ hideDelayMilliseconds WRITE setHideDelayMilliseconds NOTIFY
                   timingChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)

public:
    explicit QuickHoverHelp(QObject* parent = nullptr);
    QuickHoverHelp(QString text, QuickHoverHelpTiming timing, ServiceClock& clock, QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int showDelayMilliseconds() const { return timing_.showDelayMilliseconds; }
    int hideDelayMilliseconds() const { return timing_.hideDelayMilliseconds; }
    void setShowDelayMilliseconds(int milliseconds);
    void setHideDelayMilliseconds(int milliseconds);
    bool showing() const { return showing_; }

    // The pointer entered (true) or left (false) the view.
    Q_INVOKABLE void schedule(bool showing);
    // The popover was closed from outside (a click elsewhere, Escape).
    Q_INVOKABLE void dismissed();

    // The popover's width for a text `textWidth` wide on one line: the text
    // and its padding of 10 a side, at most 260 (a longer text wraps).
    Q_INVOKABLE static double popoverWidth(double textWidth);
    // The popover's left edge relative to the view's (`viewX` in the window):
    // centred under the view, moved in so that it stays `windowMargin` inside
    // both window edges (the left edge wins when the window is narrower).
    Q_INVOKABLE static double popoverX(double viewX, double viewWidth, double popoverWidth,
                                       double windowWidth);
    static constexpr double maximumWidth = 260;
    static constexpr double horizontalPadding = 10;
    static constexpr double windowMargin = 8;

    bool hasPendingShow() const { return showTask_ != nullptr; }
    bool hasPendingHide() const { return hideTask_ != nullptr; }

signals:
    void textChanged();
    void timingChanged();
    void showingChanged();

private:
    void setShowing(bool showing);

    QString text_;
    QuickHoverHelpTiming timing_;
    ServiceClock* clock_;
    std::unique_ptr<ServiceClock::ScheduledCall> showTask_;
    std::unique_ptr<ServiceClock::ScheduledCall> hideTask_;
    bool showing_ = false;
};

} // namespace tb
