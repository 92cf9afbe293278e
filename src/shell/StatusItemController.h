#pragma once

#include "app/StatusItemGeometry.h"
#include "features/menubar/MenuBarLabelModel.h"
#include "services/platform/ServiceClock.h"
#include "shell/StatusLabelPainter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <vector>

class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace tb {

class AppEnvironment;
class LocalizationStore;
class SettingsStore;
class StatusNotifierItem;

// What the status item asks of its surroundings; every member has a default.
struct StatusItemDependencies {
    QQmlEngine* engine = nullptr;
    // The label's rows; by default the label model's rows of the state and settings.
    std::function<std::vector<MenuBarLabelModel::Row>()> rows;
    // Tray host facts; the real tray by default (tests give their own).
    std::function<StatusItemGeometry::IconState()> iconState;
    ServiceClock* clock = nullptr;
    // Whether the session bus may be used for our StatusNotifierItem; by
    // default, when it is connected.
    std::function<bool()> sessionBusUsable;
    // The program that shows the item (see hostDrawsLabel); by default the
    // one that owns the StatusNotifierWatcher's name on the bus.
    std::optional<QString> hostProgram;
    // Whether the toolkit's tray icon can stand in (an X11 tray); by default
    // on the X11 platform only.
    std::optional<bool> trayIconCanStandIn;
};

// The application's face in the panel, and one popover window under it.
// Where a StatusNotifierWatcher runs, the face is our own StatusNotifierItem:
// the label as text for the hosts that draw it, the label's figures in its
// icon for those that show only a square. Elsewhere it is the toolkit's tray
// icon (XEmbed), whose picture carries the figures. Both have the full label
// as their tooltip.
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

    // Which face the item has: none yet (the bus has not said whether a
    // watcher runs), our StatusNotifierItem, or the toolkit's tray icon.
    enum class Face { pending, statusNotifier, trayIcon };
    Face face() const { return face_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    StatusNotifierItem* notifierItem() const { return notifier_.get(); }
    QQuickWindow* popoverWindow() const { return popover_; }
    // The label as last rendered: the title text in the chosen style, its
    // widest form (every value "100%"), the tooltip and the rows.
    const QString& labelText() const { return labelText_; }
    const QString& labelGuide() const { return labelGuide_; }
    const QString& toolTip() const { return toolTip_; }
    const Rows& labelRows() const { return labelRows_; }
    const std::vector<StatusLabelPainter::Figure>& squareFigures() const { return figures_; }

    // Whether the host, known by the file name of its program, draws a
    // StatusNotifierItem's label beside its icon (GNOME Shell with its
    // AppIndicator extension, the Ayatana and Canonical indicator services);
    // there the icon is the application's symbol. Any other host, and one
    // that cannot be told, gets the figures in the icon.
    static bool hostDrawsLabel(const QString& hostProgram);

    void setRowsSource(RowsSource source);
    // Renders the label now (also done after every observed change).
    void renderLabel();

    // The tray's activation: every kind but the context menu toggles.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    // A StatusNotifier host's click, middle click or context-menu request
    // (the item has no menu of its own), at the position it gives (if any):
    // the popover opens there.
    void handleNotifierActivation(std::optional<QPoint> position);

    // What the popover is placed against: the icon; else, for a
    // StatusNotifier host, the last click it gave a position for, else the
    // panel's trailing edge; for the tray icon, the pointer.
    QRect popoverAnchor() const;

signals:
    void popoverShown();
    void popoverHidden();
    void labelRendered();

private slots:
    void screenParamsChanged();

private:
    void scheduleRender();
    void buildPopoverContent();
    // Against the anchor taken when it opened, at its current size, inside
    // the work area of the screen that holds the anchor.
    void placePopover(std::optional<QSize> size = std::nullopt);
    void popoverWillShow();
    void hidePopoverOnFocusLoss();
    StatusItemGeometry::IconState realIconState() const;
    MenuBarLabelModel::Inputs labelInputs() const;
    void notifierStateChanged();
    void useTrayIcon();
    void applyFace();

    AppEnvironment& env_;
    LocalizationStore& localization_;
    SettingsStore& settings_;
    QPointer<QObject> updater_;
    Dependencies dependencies_;
    Face face_ = Face::pending;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<StatusNotifierItem> notifier_;
    bool labelBesideIcon_ = false;
    std::optional<QRect> lastClickAnchor_;
    QRect popoverAnchor_;
    QQuickWindow* popover_ = nullptr;
    QQmlContext* popoverContext_ = nullptr;
    QQuickItem* popoverContent_ = nullptr;
    QString labelText_;
    QString labelGuide_;
    QString toolTip_;
    Rows labelRows_;
    std::vector<StatusLabelPainter::Figure> figures_;
    StatusLabelPainter::Weight weight_ = StatusLabelPainter::Weight::heavy;
    bool renderQueued_ = false;
    std::unique_ptr<ServiceClock::ScheduledCall> expiryRender_;
    std::optional<std::chrono::nanoseconds> lastFocusLossHide_;
};

} // namespace tb
