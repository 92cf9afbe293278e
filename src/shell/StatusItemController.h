#pragma once

#include "app/StatusItemGeometry.h"
#include "features/menubar/MenuBarLabelModel.h"
#include "services/platform/ServiceClock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <vector>

class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QDBusServiceWatcher;

namespace tb {

class AppEnvironment;
class LocalizationStore;
class SettingsStore;

// What the status item asks of its surroundings; every member has a default.
struct StatusItemDependencies {
    QQmlEngine* engine = nullptr;
    // The label's rows; by default the label model's rows of the state and settings.
    std::function<std::vector<MenuBarLabelModel::Row>()> rows;
    // Tray host facts; the real tray by default (tests give their own).
    std::function<StatusItemGeometry::IconState()> iconState;
    ServiceClock* clock = nullptr;
};

// The application's face in the panel: one tray icon whose picture and
// tooltip are the label, and one popover window under it.
class StatusItemController : public QObject {
    Q_OBJECT

public:
    using Rows = std::vector<MenuBarLabelModel::Row>;
    using RowsSource = std::function<Rows()>;

    using Dependencies = StatusItemDependencies;

    StatusItemController(AppEnvironment& env, LocalizationStore& localization, SettingsStore& settings,
                         QObject* updater, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~StatusItemController() override;

    StatusItemVisibility currentVisibility();
    void showPopover();
    void togglePopover();
    bool isPopoverShown() const;
    void closePopover();

    // Called when the screens or the tray host change.
    std::function<void()> onScreenChange;

    QSystemTrayIcon& trayIcon() { return *statusItem_; }
    QQuickWindow* popoverWindow() const { return popover_; }
    // The label as last rendered: the tooltip text and the rows painted.
    const QString& labelText() const { return labelText_; }
    const Rows& labelRows() const { return labelRows_; }

    void setRowsSource(RowsSource source);
    // Renders the label now (also done after every observed change).
    void renderLabel();

    // The tray's activation: every kind but the context menu toggles.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    // Where the popover goes: under (or above) the icon, else at the pointer.
    QPoint popoverOrigin() const;

signals:
    void popoverShown();
    void popoverHidden();
    void labelRendered();

private slots:
    void screenParamsChanged();

private:
    void scheduleRender();
    void buildPopoverContent();
    void placePopover();
    void popoverWillShow();
    void hidePopoverOnFocusLoss();
    StatusItemGeometry::IconState realIconState() const;
    MenuBarLabelModel::Inputs labelInputs() const;

    AppEnvironment& env_;
    LocalizationStore& localization_;
    SettingsStore& settings_;
    QPointer<QObject> updater_;
    Dependencies dependencies_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    QQuickWindow* popover_ = nullptr;
    QQmlContext* popoverContext_ = nullptr;
    QQuickItem* popoverContent_ = nullptr;
    QDBusServiceWatcher* watcherWatch_ = nullptr;
    QString labelText_;
    Rows labelRows_;
    bool renderQueued_ = false;
    std::unique_ptr<ServiceClock::ScheduledCall> expiryRender_;
    std::optional<std::chrono::nanoseconds> lastFocusLossHide_;
};

} // namespace tb
