#pragma once

#include "features/menubar/MenuBarWindowActions.h"

#include <functional>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <string>

namespace tb {

class AppEnvironment;

// The "menubar-help" window: why the tray icon may be missing, four ways to
// bring it back, a re-check and a way into the dashboard. Re-check posts the
// application's re-check notice, which the application delegate handles at
// once (it measures the icon and stores whether it is unreachable).
class MenuBarHelpModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap content READ content NOTIFY contentChanged)

public:
    using WindowActionsFactory = std::function<MenuBarWindowActions(AppEnvironment&)>;

    explicit MenuBarHelpModel(QObject* parent = nullptr);

    QObject* environment() const;
    void setEnvironment(QObject* environment);
    QVariantMap content() const { return content_; }
    bool didRecheck() const { return didRecheck_; }

    static QVariantMap build(bool didRecheck, bool unreachable);

    void setWindowActions(WindowActionsFactory factory) { windowActions_ = std::move(factory); }
    void setCloseAction(std::function<void()> close) { close_ = std::move(close); }

    Q_INVOKABLE void recheck();
    Q_INVOKABLE void openDashboard();
    Q_INVOKABLE void gotIt();
    Q_INVOKABLE void rebuild();

signals:
    void contentChanged();

private:
    QPointer<AppEnvironment> environment_;
    QMetaObject::Connection unreachableConnection_;
    bool didRecheck_ = false;
    QVariantMap content_;
    WindowActionsFactory windowActions_;
    std::function<void()> close_;
};

} // namespace tb
