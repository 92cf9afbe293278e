// A stand-in desktop portal on the session bus. It answers the appearance
// settings: the colour scheme given as the first argument (0 none, 1 dark,
// 2 light) and enable-animations false when the second argument is "still".
// With TB_FAKE_PORTAL_ANSWER set it also offers a file chooser: each request
// is appended as one JSON line to TB_FAKE_PORTAL_REQUESTS, and answered from
// the file TB_FAKE_PORTAL_ANSWER, read at that moment: "<response> [uri]"
// (0 chosen, 1 cancelled). Runs until it is killed.
#include <cstdio>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

// Each interface is an adaptor of one portal object.
class Settings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The adaptor is parented to the portal object, so it is exported on that object's path and
    // deleted with it. The scheme and still values are fixed for the life of the process.
    Settings(QObject* portal, uint scheme, bool still)
        : QDBusAbstractAdaptor(portal), scheme_(scheme), still_(still) {}

public slots:
    // Only two keys get a value. Every other namespace and key pair is answered with a NotFound
    // error that carries the key as its message.
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& message) {
        if (nameSpace == QLatin1String("org.freedesktop.appearance") &&
            key == QLatin1String("color-scheme")) {
            // The result is a variant that holds another variant, so the caller receives a nested
            // variant.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
        }
        // When the process was not started with "still", enable-animations falls through to the
        // NotFound reply, like any unknown key.
        if (still_ && nameSpace == QLatin1String("org.gnome.desktop.interface") &&
            key == QLatin1String("enable-animations")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(false)));
        }
        // Delaying the reply stops Qt from sending the slot's return value. The error sent on the
        // next line is then the only reply the caller gets.
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(
            message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), key));
        // Qt ignores this value because the reply was delayed.
        return {};
    }

private:
    uint scheme_;
    bool still_;
};

class FileChooser : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    FileChooser(QObject* portal, QString answers, QString requests)
        : QDBusAbstractAdaptor(portal), answers_(std::move(answers)), requests_(std::move(requests)) {}
    // The file chooser reports interface version 3 through the exported version property.
    uint version() const { return 3; }

public slots:
    QDBusObjectPath OpenFile(const QString& parent, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message) {
        return answer("OpenFile", parent, title, options, message);
    }
    QDBusObjectPath SaveFile(const QString& parent, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message) {
        return answer("SaveFile", parent, title, options, message);
    }

private:
    QDBusObjectPath answer(const QString& method, const QString& parent, const QString& title,
                           const QVariantMap& options, const QDBusMessage& message) {
        // Each request becomes one compact JSON object, such as
        // {"method":"OpenFile","parent":"","title":"Open",...}. Each option is added under its own
        // key. Byte-array options are percent-encoded, keeping '/', so raw path bytes stay valid
        // JSON text. Options that cannot become a string are logged by their type name.
        QJsonObject logged{{"method", method}, {"parent", parent}, {"title", title}};
        for (auto it = options.begin(); it != options.end(); ++it) {
            const QVariant& value = it.value();
            if (value.typeId() == QMetaType::QByteArray) {
                logged.insert(it.key(), QString::fromLocal8Bit(value.toByteArray().toPercentEncoding("/")));
            } else if (value.canConvert<QString>()) {
                logged.insert(it.key(), value.toString());
            } else {
                logged.insert(it.key(), QString::fromLatin1(value.typeName()));
            }
        }
        QFile log(requests_);
        // When the requests file cannot be opened, nothing is logged, but the request is still
        // answered.
        if (log.open(QIODevice::Append)) {
            log.write(QJsonDocument(logged).toJson(QJsonDocument::Compact) + "\n");
        }
        // The request handle is built from the caller's unique name: the leading ':' is dropped
        // and dots become underscores. For example, ":1.42" with token "t7" gives
        // .../request/1_42/t7. A missing handle_token leaves the last segment empty.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, options.value("handle_token").toString());
        QFile file(answers_);
        const QStringList answer = file.open(QIODevice::ReadOnly)
                                       ? QString::fromUtf8(file.readAll()).trimmed().split(u' ')
                                       : QStringList{"2"};
        // The response follows the reply, as a real portal's does.
        QTimer::singleShot(0, this, [handle, answer] {
            QDBusMessage response =
                QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
            QVariantMap results;
            if (answer.size() > 1) {
                results.insert("uris", QStringList{answer[1]});
            }
            // toUInt gives 0 for a non-numeric or empty first word. An empty answer file therefore
            // sends response 0 with no uris.
            response << answer.value(0).toUInt() << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(handle);
    }

    QString answers_;
    QString requests_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A missing or non-numeric first argument gives scheme 0.
    const uint scheme = argc > 1 ? QString(argv[1]).toUInt() : 0;
    const bool still = argc > 2 && QString(argv[2]) == QLatin1String("still");
    QObject portal;
    new Settings(&portal, scheme, still);
    const QString answers = qEnvironmentVariable("TB_FAKE_PORTAL_ANSWER");
    // Without TB_FAKE_PORTAL_ANSWER the FileChooser interface is not exported at all, so only
    // Settings answers.
    if (!answers.isEmpty()) {
        new FileChooser(&portal, answers, qEnvironmentVariable("TB_FAKE_PORTAL_REQUESTS"));
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the well-known name is claimed, so a client that sees the
    // name appear also finds the object.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAdaptors) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot register on the session bus\n");
        return 1;
    }
    // A test can wait for this flushed line before it starts the client.
    std::printf("fake portal ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakePortal.moc"
