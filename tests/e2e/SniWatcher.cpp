// A stand-in StatusNotifierWatcher (and host) on the session bus. It waits
// for one item to register, reads the item's tooltip and pixmaps, prints
// them, and exits 0 when both are there (1 otherwise, or after 30 s).
#include <cstdio>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QTimer>

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
Q_DECLARE_METATYPE(Pixmap)

static const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

static std::vector<Pixmap> readPixmaps(const QDBusArgument& argument) {
    std::vector<Pixmap> pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        Pixmap pixmap;
        argument >> pixmap;
        pixmaps.push_back(pixmap);
    }
    argument.endArray();
    return pixmaps;
}

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

public slots:
    void RegisterStatusNotifierHost(const QString&) {}
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
        QString service = serviceOrPath;
        QString path = QStringLiteral("/StatusNotifierItem");
        if (serviceOrPath.startsWith('/')) {
            service = message.service();
            path = serviceOrPath;
        }
        items_ << service + path;
        emit StatusNotifierItemRegistered(service + path);
        // Let the item settle its first label, then read it.
        QTimer::singleShot(1500, this, [service, path] { readUntilComplete(service, path); });
    }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    // A loaded machine may take longer than the first wait to paint the label
    // or to answer: read again until the item is complete or the deadline ends
    // the run.
    static void readUntilComplete(const QString& service, const QString& path) {
        if (readItem(service, path)) {
            QCoreApplication::exit(0);
            return;
        }
        QTimer::singleShot(1000, qApp, [service, path] { readUntilComplete(service, path); });
    }

    static bool readItem(const QString& service, const QString& path) {
        auto call =
            QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "GetAll");
        call << QStringLiteral("org.kde.StatusNotifierItem");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            std::printf("item %s%s did not answer: %s\n", qPrintable(service), qPrintable(path),
                        qPrintable(reply.errorMessage()));
            return false;
        }
        const auto properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
        std::printf("item %s%s\n", qPrintable(service), qPrintable(path));
        std::printf("Id=%s Status=%s IconName=%s\n", qPrintable(properties.value("Id").toString()),
                    qPrintable(properties.value("Status").toString()),
                    qPrintable(properties.value("IconName").toString()));
        QString tooltipTitle;
        if (properties.contains("ToolTip")) {
            const auto tooltip = properties.value("ToolTip").value<QDBusArgument>();
            QString iconName;
            tooltip.beginStructure();
            tooltip >> iconName;
            readPixmaps(tooltip);
            QString description;
            tooltip >> tooltipTitle >> description;
            tooltip.endStructure();
        }
        std::printf("ToolTip title=%s\n", qPrintable(tooltipTitle));
        std::vector<Pixmap> pixmaps;
        if (properties.contains("IconPixmap")) {
            pixmaps = readPixmaps(properties.value("IconPixmap").value<QDBusArgument>());
        }
        bool painted = false;
        for (const auto& pixmap : pixmaps) {
            std::printf("IconPixmap %dx%d (%lld bytes)\n", pixmap.width, pixmap.height,
                        static_cast<long long>(pixmap.bytes.size()));
            painted =
                painted || (pixmap.width > 0 && pixmap.bytes.size() == pixmap.width * pixmap.height * 4);
        }
        const bool ok = !tooltipTitle.isEmpty() && painted;
        std::printf("%s\n", ok ? "watcher: item complete" : "watcher: item incomplete");
        std::fflush(stdout);
        return ok;
    }

    QStringList items_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::printf("watcher: no session bus\n");
        return 2;
    }
    Watcher watcher;
    bus.registerObject("/StatusNotifierWatcher", &watcher,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                           QDBusConnection::ExportAllProperties);
    bus.registerService(
        QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid()));
    if (!bus.registerService("org.kde.StatusNotifierWatcher")) {
        std::printf("watcher: name taken\n");
        return 2;
    }
    std::printf("watcher: ready\n");
    std::fflush(stdout);
    QTimer::singleShot(30000, &app, [] {
        std::printf("watcher: no complete item before the deadline\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}

#include "SniWatcher.moc"
