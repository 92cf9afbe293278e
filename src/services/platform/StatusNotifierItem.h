#pragma once

#include <optional>
#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;

namespace tb {

// One picture of an icon as the item exports it: ARGB32 in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
    friend bool operator==(const StatusNotifierPixmap&, const StatusNotifierPixmap&) = default;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The item's tooltip: an icon (unused, empty), a title and a longer text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

// Our panel item as an org.kde.StatusNotifierItem on the session bus: what
// the StatusNotifier hosts (KDE Plasma, GNOME's AppIndicator extension, the
// Ayatana hosts, Waybar) show. Unlike the toolkit's own tray item it carries
// a text label (XAyatanaLabel, with a guide string of its widest form) that
// the Ayatana hosts and GNOME draw beside the icon.
//
// Every bus exchange is asynchronous: the item takes its own name, finds out
// whether a StatusNotifierWatcher runs, registers with it, and registers
// again whenever a watcher (re)appears. It never waits for an answer.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* objectPath = "/StatusNotifierItem";

    StatusNotifierItem(QDBusConnection bus, QString id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the object and starts looking for a watcher.
    void start();

    // What is known of the watcher: nothing yet, none, or one.
    std::optional<bool> watcherPresent() const { return watcherPresent_; }
    // The watcher accepted the item and says a host shows items.
    bool isShown() const { return registered_ && hostRegistered_; }
    bool isRegistered() const { return registered_; }
    // The bus has answered every question so far: whether a watcher runs,
    // whether it took the item, whether a host shows items.
    bool isSettled() const { return settled_; }
    // The program that owns the watcher's name: on most desktops the host
    // itself (a panel, the shell), which tells what the host draws. Empty
    // while unknown or when the bus or the process does not say.
    const QString& watcherProgram() const { return watcherProgram_; }
    // The bus name the item registered under.
    const QString& serviceName() const { return serviceName_; }

    void setIcon(const StatusNotifierPixmaps& pixmaps);
    void setToolTip(const QString& title, const QString& text);
    void setLabel(const QString& label, const QString& guide);

    const QString& id() const { return id_; }
    const StatusNotifierPixmaps& icon() const { return icon_; }
    StatusNotifierToolTip toolTip() const;
    const QString& label() const { return label_; }
    const QString& labelGuide() const { return labelGuide_; }

signals:
    // A click (Activate) or a middle click (SecondaryActivate), at the
    // screen position the host gives (none when it gives 0, 0).
    void activated(std::optional<QPoint> position);
    void secondaryActivated(std::optional<QPoint> position);
    // A right click: the host asks for the item's own menu.
    void contextMenuRequested(std::optional<QPoint> position);
    // The watcher came or went, the item was (un)registered, the host changed.
    void stateChanged();

private slots:
    void readHostRegistered();

private:
    void watcherOwnerChanged(const QString& newOwner);
    void checkWatcher();
    void registerWithWatcher();
    void setWatcherPresent(bool present);
    void findWatcherProgram(quint64 lookup);
    void emitSignal(const char* name, const QVariantList& arguments = {});

    QDBusConnection bus_;
    QString id_;
    QString serviceName_;
    bool nameOwned_ = false;
    std::optional<bool> watcherPresent_;
    bool registered_ = false;
    bool hostRegistered_ = false;
    bool settled_ = false;
    quint64 registrations_ = 0;
    quint64 watcherLookups_ = 0;
    QString watcherProgram_;
    QDBusServiceWatcher* watcherWatch_ = nullptr;
    StatusNotifierPixmaps icon_;
    QString toolTipTitle_;
    QString toolTipText_;
    QString label_;
    QString labelGuide_;
};

} // namespace tb

Q_DECLARE_METATYPE(tb::StatusNotifierPixmap)
Q_DECLARE_METATYPE(tb::StatusNotifierToolTip)
