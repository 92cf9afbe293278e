/*
 * Exports a tray status item over D-Bus and tracks whether a tray watcher and a host will show it.
 * start exports the object, follows the watcher name's owner, and tries to own a per-process name,
 * then checks for the watcher. Each time a watcher appears, setWatcherPresent registers with it,
 * looks up its program and reads whether a host is registered. All replies are asynchronous:
 * registrations_ and watcherLookups_ count generations, so a reply overtaken by a later owner
 * change is dropped. The setters signal hosts only on a change, while the adaptor serves
 * properties and turns host clicks into the item's signals.
 */
#include "services/platform/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>

namespace tb {

namespace {

constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
// Every asynchronous bus call below gives up after this many milliseconds, and its reply is then
// an error.
constexpr int callTimeoutMs = 5000;
// The bus's own flag: fail at once when the name is taken.
constexpr uint doNotQueue = 4;
// RequestName's reply when the caller became the name's primary owner.
constexpr uint primaryOwner = 1;

std::optional<QPoint> hostPosition(int x, int y) {
    // (0, 0) is taken to mean that no position was given.
    if (x == 0 && y == 0) {
        return std::nullopt;
    }
    return QPoint(x, y);
}

// The file name of the program a process runs (its executable, else the first
// word of its command line); empty when the process cannot be read.
QString programOfProcess(quint32 pid) {
    // Zero stands for no process, so there is nothing to read.
    if (pid == 0) {
        return {};
    }
    const QString folder = QStringLiteral("/proc/%1/").arg(pid);
    // /proc/<pid>/exe links to the executable. A replaced binary reads as "<path> (deleted)", and
    // that suffix is removed.
    QString path = QFile::symLinkTarget(folder + QStringLiteral("exe"));
    path.remove(QStringLiteral(" (deleted)"));
    if (path.isEmpty()) {
        // Another user's process hides its executable, not its command line.
        QFile cmdline(folder + QStringLiteral("cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray line = cmdline.read(4096);
            // The words of the command line are separated by zero bytes, so the text up to the
            // first zero is the program.
            path = QString::fromLocal8Bit(line.left(line.indexOf('\0')));
        }
    }
    // Only the file name is kept, so "/usr/bin/foo" gives "foo".
    return QFileInfo(path).fileName();
}

} // namespace

// Marshalled as a structure of width, height and the ARGB bytes.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

// Marshalled as a structure of icon name, pixmaps, title and text.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

// The exported interface: what hosts read, and the clicks they pass on.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(tb::StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(tb::StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(tb::StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(tb::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    // Parented to the item, so ExportAdaptors exports it with the item's object and it is
    // destroyed with the item.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
        // Every property is read by the hosts at once: the toolkit need not
        // announce each one.
        setAutoRelaySignals(false);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    QString title() const { return QStringLiteral("Tallybrook"); }
    QString status() const { return QStringLiteral("Active"); }
    // 0 names no window.
    int windowId() const { return 0; }
    // Serves every name-based property: the icon is given only as pixmaps.
    QString empty() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return item_->icon(); }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const { return item_->toolTip(); }
    // The item has no menu of its own, and names no menu path: a host that
    // finds one tries to read a menu there, waits in vain and shows nothing.
    // Without one, hosts send ContextMenu, which opens the popover as a click
    // does.
    bool itemIsMenu() const { return false; }
    QString label() const { return item_->label(); }
    QString labelGuide() const { return item_->labelGuide(); }

public slots:
    // Host clicks become the item's signals, carrying the position when there is one.
    void Activate(int x, int y) { emit item_->activated(hostPosition(x, y)); }
    void SecondaryActivate(int x, int y) { emit item_->secondaryActivated(hostPosition(x, y)); }
    // This click brings no coordinates, so the item receives no position.
    void XAyatanaSecondaryActivate(uint) { emit item_->secondaryActivated(std::nullopt); }
    void ContextMenu(int x, int y) { emit item_->contextMenuRequested(hostPosition(x, y)); }
    // Scrolling is accepted and ignored.
    void Scroll(int, const QString&) {}

signals:
    // Declared so that the interface's signals appear in introspection. emitSignal sends them by
    // name.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* item_;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), id_(std::move(id)) {
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    // Counts the items made in this process, so "-<pid>-<n>" keeps each item's name distinct; a
    // second item gets the suffix -2.
    static int instances = 0;
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++instances);
    // No pointer is kept, because the item, as parent, owns the adaptor.
    new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem() {
    if (bus_.isConnected()) {
        // Hosts stop reaching the object at once, even before the connection closes.
        bus_.unregisterObject(QString::fromLatin1(objectPath));
        if (nameOwned_) {
            // Without waiting: the name goes with the connection anyway.
            bus_.send(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ReleaseName")
                      << serviceName_);
        }
    }
}

void StatusNotifierItem::start() {
    if (!bus_.isConnected()) {
        // Without a bus, the item settles at once as having no watcher.
        setWatcherPresent(false);
        return;
    }
    bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors);
    // Reports each change of the watcher name's owner as it happens, its appearance included.
    watcherWatch_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(
        watcherWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) { watcherOwnerChanged(newOwner); });
    // Any sender: naming the watcher's service here would ask the bus for its
    // owner and wait.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.connect(QString(), QString::fromLatin1(watcherPath), QString::fromLatin1(watcherService),
                     QString::fromLatin1(signal), this, SLOT(readHostRegistered()));
    }
    auto request = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName");
    // With doNotQueue, a name that is already taken fails at once instead of queueing.
    request << serviceName_ << doNotQueue;
    // Asynchronous, so the main thread never waits on the bus.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(request, callTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        // Without the name the item registers by its path alone, which the
        // hosts accept from the sender's own address.
        nameOwned_ = !reply.isError() && reply.value() == primaryOwner;
        // The watcher is checked only after the name reply, so the registration inside it uses the
        // service name when the name was won.
        checkWatcher();
    });
}

void StatusNotifierItem::checkWatcher() {
    auto ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner");
    ask << QString::fromLatin1(watcherService);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask, callTimeoutMs), this);
    // An owner change before this reply arrives moves registrations_ on, which makes this answer
    // stale.
    const auto generation = registrations_;
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (generation != registrations_) {
                    return; // the owner-change signal came first and said more
                }
                const QDBusPendingReply<bool> reply = *call;
                // An error counts as no watcher.
                setWatcherPresent(!reply.isError() && reply.value());
            });
}

// A new owner, or none, voids every earlier reply. The generation moves on, and the registration
// and host state start over.
void StatusNotifierItem::watcherOwnerChanged(const QString& newOwner) {
    ++registrations_;
    registered_ = false;
    hostRegistered_ = false;
    settled_ = false;
    setWatcherPresent(!newOwner.isEmpty());
}

void StatusNotifierItem::setWatcherPresent(bool present) {
    watcherPresent_ = present;
    // Without a watcher nothing is awaited, so the state is settled. With a watcher, it settles
    // when registration fails or the host property is read.
    settled_ = !present;
    watcherProgram_.clear();
    // Moved on even when the watcher is absent, so a lookup still pending for a watcher that has
    // gone is dropped.
    const auto lookup = ++watcherLookups_;
    if (present) {
        registerWithWatcher();
        findWatcherProgram(lookup);
    }
    emit stateChanged();
}

void StatusNotifierItem::findWatcherProgram(quint64 lookup) {
    auto ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    ask << QString::fromLatin1(watcherService);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask, callTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, lookup](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (lookup != watcherLookups_) {
            return; // another watcher since
        }
        const QDBusPendingReply<quint32> reply = *call;
        // An unreadable process leaves the name empty, and then no change is announced.
        watcherProgram_ = reply.isError() ? QString() : programOfProcess(reply.value());
        if (!watcherProgram_.isEmpty()) {
            emit stateChanged();
        }
    });
}

void StatusNotifierItem::registerWithWatcher() {
    // A later owner change or registration makes this reply stale.
    const auto generation = ++registrations_;
    auto call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
        QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
    // The item is registered under the service name when it is owned, and otherwise under its
    // object path.
    call << (nameOwned_ ? serviceName_ : QString::fromLatin1(objectPath));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (generation != registrations_) {
                    return;
                }
                registered_ = !call->isError();
                if (registered_) {
                    readHostRegistered();
                } else {
                    // A refused registration leaves nothing to wait for.
                    settled_ = true;
                }
                emit stateChanged();
            });
}

void StatusNotifierItem::readHostRegistered() {
    // Host signals can arrive before any watcher is known. An unknown watcher counts as absent,
    // and the signal is ignored.
    if (!watcherPresent_.value_or(false)) {
        return;
    }
    auto get = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(watcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, callTimeoutMs), this);
    // Tied to the current generation, so an owner change during the read drops its answer.
    const auto generation = registrations_;
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (generation != registrations_) {
                    return;
                }
                const QDBusPendingReply<QDBusVariant> reply = *call;
                // A watcher without the property is taken at its word that it shows
                // what registers.
                hostRegistered_ = reply.isError() || reply.value().variant().toBool();
                settled_ = true;
                emit stateChanged();
            });
}

void StatusNotifierItem::emitSignal(const char* name, const QVariantList& arguments) {
    if (!bus_.isConnected()) {
        return;
    }
    // Sent from the item's object path under the item interface. Without a bus, the new value is
    // only kept for later property reads.
    auto signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                             QString::fromLatin1(itemInterface), QString::fromLatin1(name));
    signal.setArguments(arguments);
    bus_.send(signal);
}

void StatusNotifierItem::setIcon(const StatusNotifierPixmaps& pixmaps) {
    // Equal pixmaps send nothing, so repeating the same icon does not make the hosts reread it.
    if (pixmaps == icon_) {
        return;
    }
    icon_ = pixmaps;
    emitSignal("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text) {
    if (title == toolTipTitle_ && text == toolTipText_) {
        return;
    }
    toolTipTitle_ = title;
    toolTipText_ = text;
    emitSignal("NewToolTip");
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide) {
    if (label == label_ && guide == labelGuide_) {
        return;
    }
    label_ = label;
    labelGuide_ = guide;
    // The label signal carries both the label and the guide, so hosts need not read them back.
    emitSignal("XAyatanaNewLabel", {label_, labelGuide_});
}

StatusNotifierToolTip StatusNotifierItem::toolTip() const {
    // No icon name and no pixmaps, so the tool tip holds only the title and the text.
    return {QString(), {}, toolTipTitle_, toolTipText_};
}

} // namespace tb

#include "StatusNotifierItem.moc"
