// A stand-in desktop portal on the session bus that answers only the
// appearance settings: the colour scheme given as the first argument
// (0 none, 1 dark, 2 light) and enable-animations false when the second
// argument is "still". Runs until it is killed.
#include <cstdio>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    Settings(uint scheme, bool still) : scheme_(scheme), still_(still) {}

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& message) {
        if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
        }
        if (still_ && nameSpace == QLatin1String("org.gnome.desktop.interface") &&
            key == QLatin1String("enable-animations")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(false)));
        }
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(
            message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), key));
        return {};
    }

private:
    uint scheme_;
    bool still_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const uint scheme = argc > 1 ? QString(argv[1]).toUInt() : 0;
    const bool still = argc > 2 && QString(argv[2]) == QLatin1String("still");
    Settings settings(scheme, still);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot register on the session bus\n");
        return 1;
    }
    std::printf("fake portal ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakePortal.moc"
