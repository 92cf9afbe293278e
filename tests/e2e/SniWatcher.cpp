// A stand-in StatusNotifierWatcher and host on the session bus. It takes the
// items that register, reads each one's properties as a host does (Id,
// tooltip, pixmaps, XAyatanaLabel and its guide), prints them, follows the
// item's XAyatanaNewLabel signal, and draws the item as an Ayatana host
// would (its icon and its label on a light and a dark panel) when --render
// names a folder. Commands on standard input drive it:
//   activate X Y   calls the item's Activate(X, Y)
//   quit           exits 0 (the watcher's name goes with it)
// It exits 1 when no complete item came before the deadline.
//   tb_sni_watcher [--render DIR] [--prefix NAME] [--deadline SECONDS]
#include <cstdio>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <unistd.h>

// One picture of an icon as read from the bus: width, height and pixel bytes. Only entries whose
// byte count is width*height*4 are used elsewhere.
struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

// Reads one (int, int, bytes) structure. The argument is const, yet streaming still advances its
// read position.
static const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Collects every structure of an array, in order. An empty array gives an empty vector.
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

// The picture a host takes for a 22-pixel slot: the smallest at least that
// large, else the largest.
static QImage slotImage(const std::vector<Pixmap>& pixmaps, int slot) {
    // Worked example for slot 22 and widths 16, 24, 32. The 16 is taken first because there is no
    // best yet. The 24 fits while the best is below the slot, so it replaces 16. The 32 fits but
    // is not smaller, so 24 stays. With only 16 and 20, the larger non-fitting 20 wins.
    const Pixmap* best = nullptr;
    for (const auto& pixmap : pixmaps) {
        // Pictures with no width, or with a byte count other than width*height*4, are skipped, so
        // the loop below never reads past the bytes.
        if (pixmap.width <= 0 || pixmap.bytes.size() != pixmap.width * pixmap.height * 4) {
            continue;
        }
        const bool fits = pixmap.width >= slot;
        if (!best || (fits && (best->width < slot || pixmap.width < best->width)) ||
            (!fits && best->width < slot && pixmap.width > best->width)) {
            best = &pixmap;
        }
    }
    if (!best) {
        return {};
    }
    QImage image(best->width, best->height, QImage::Format_ARGB32);
    const auto* in = reinterpret_cast<const uchar*>(best->bytes.constData());
    for (int y = 0; y < best->height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < best->width; ++x, in += 4) {
            // Each pixel's four bytes are packed explicitly as alpha, red, green and blue into the
            // 32-bit ARGB value, so the result does not depend on host byte order.
            line[x] = (quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8) | in[3];
        }
    }
    // Only the width is compared with the slot. A non-square picture keeps its aspect ratio when
    // scaled, so one side ends up shorter than the slot.
    return image.width() == slot ? image
                                 : image.scaled(slot, slot, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

struct Item {
    QString service;
    QString path;
    QString id;
    QString toolTipTitle;
    QString label;
    QString guide;
    std::vector<Pixmap> pixmaps;
    // An item counts as complete only with the fixed expected Id, a non-empty tooltip title, at
    // least one well-formed pixmap, and both a label and a guide.
    bool complete() const {
        bool painted = false;
        for (const auto& pixmap : pixmaps) {
            painted =
                painted || (pixmap.width > 0 && pixmap.bytes.size() == pixmap.width * pixmap.height * 4);
        }
        return id == "Tallybrook" && !toolTipTitle.isEmpty() && painted && !label.isEmpty() &&
               !guide.isEmpty();
    }
};

// main exports every slot, signal and property of this object at /StatusNotifierWatcher.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    QString renderFolder;
    QString prefix = QStringLiteral("host");

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

    // Words are split on spaces and empty runs are skipped. activate needs exactly two further
    // words and a registered item, and toInt turns non-numbers into 0. The call blocks for up to
    // five seconds.
    void command(const QString& line) {
        const auto words = line.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            return;
        }
        // exit(0) only ends the event loop, and main then returns 0.
        if (words[0] == "quit") {
            say("quitting");
            QCoreApplication::exit(0);
        } else if (words[0] == "activate" && words.size() == 3 && !item_.service.isEmpty()) {
            auto call = QDBusMessage::createMethodCall(item_.service, item_.path,
                                                       "org.kde.StatusNotifierItem", "Activate");
            call << words[1].toInt() << words[2].toInt();
            const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
            say(reply.type() == QDBusMessage::ReplyMessage ? "activated"
                                                           : "activate failed: " + reply.errorMessage());
        } else {
            say("unknown command: " + line);
        }
    }

public slots:
    void RegisterStatusNotifierHost(const QString&) {}
    // The argument is either a bus name, whose object then sits at /StatusNotifierItem, or an
    // object path on the sender's own name. For example, "/org/x/Item" sent from ":1.7" gives
    // ":1.7/org/x/Item".
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
        QString service = serviceOrPath;
        QString path = QStringLiteral("/StatusNotifierItem");
        if (serviceOrPath.startsWith('/')) {
            service = message.service();
            path = serviceOrPath;
        }
        // items_ keeps every registration, repeats included, while item_ follows only the latest
        // one and is fully reset.
        items_ << service + path;
        emit StatusNotifierItemRegistered(service + path);
        say("registered " + service + path);
        item_ = Item{service, path, {}, {}, {}, {}, {}};
        // From now on, each label signal from this item runs newLabel, which reads the properties
        // again.
        QDBusConnection::sessionBus().connect(service, path, "org.kde.StatusNotifierItem", "XAyatanaNewLabel",
                                              this, SLOT(newLabel(QString, QString)));
        // The item answers only once this call has returned.
        QTimer::singleShot(200, this, [this] { readUntilComplete(); });
    }

    void newLabel(const QString& label, const QString& guide) {
        say("signal XAyatanaNewLabel label=" + label + " guide=" + guide);
        // The picture uses the freshly read properties rather than the signal's arguments. It is
        // drawn whenever the item answers, even when the item is not complete.
        if (readItem()) {
            render("changed");
        }
    }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    // Each line is flushed at once so a parent reading a pipe sees it without waiting for a buffer
    // to fill.
    static void say(const QString& text) {
        std::printf("watcher: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }

    // A loaded machine may take a while to paint the first label or to
    // answer: read again until the item is complete or the deadline ends it.
    void readUntilComplete() {
        // Polling stops only when the item is complete. Otherwise only the deadline timer in main
        // ends it, and each attempt can block for up to five seconds.
        if (readItem() && item_.complete()) {
            say("item complete");
            render("first");
            return;
        }
        QTimer::singleShot(500, this, [this] { readUntilComplete(); });
    }

    // A single blocking GetAll reads every property. Properties that are missing come back as
    // empty strings.
    bool readItem() {
        auto call = QDBusMessage::createMethodCall(item_.service, item_.path,
                                                   "org.freedesktop.DBus.Properties", "GetAll");
        call << QStringLiteral("org.kde.StatusNotifierItem");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            say("item did not answer: " + reply.errorMessage());
            return false;
        }
        const auto properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
        item_.id = properties.value("Id").toString();
        item_.label = properties.value("XAyatanaLabel").toString();
        item_.guide = properties.value("XAyatanaLabelGuide").toString();
        // The tooltip structure is icon name, pixmap array, title and description. Its pixmaps are
        // read and thrown away only to reach the title. Without a ToolTip property, the title from
        // the previous read is kept.
        if (properties.contains("ToolTip")) {
            const auto tooltip = properties.value("ToolTip").value<QDBusArgument>();
            QString iconName;
            QString description;
            tooltip.beginStructure();
            tooltip >> iconName;
            readPixmaps(tooltip);
            tooltip >> item_.toolTipTitle >> description;
            tooltip.endStructure();
        }
        // Pixmaps are cleared on every read, so an item that drops IconPixmap ends up with none.
        item_.pixmaps.clear();
        if (properties.contains("IconPixmap")) {
            item_.pixmaps = readPixmaps(properties.value("IconPixmap").value<QDBusArgument>());
        }
        std::printf("Id=%s Status=%s ItemIsMenu=%d\n", qPrintable(item_.id),
                    qPrintable(properties.value("Status").toString()),
                    properties.value("ItemIsMenu").toBool());
        std::printf("ToolTip title=%s\n", item_.toolTipTitle.toUtf8().constData());
        std::printf("XAyatanaLabel=%s\n", item_.label.toUtf8().constData());
        std::printf("XAyatanaLabelGuide=%s\n", item_.guide.toUtf8().constData());
        for (const auto& pixmap : item_.pixmaps) {
            std::printf("IconPixmap %dx%d (%lld bytes)\n", pixmap.width, pixmap.height,
                        static_cast<long long>(pixmap.bytes.size()));
        }
        std::fflush(stdout);
        return true;
    }

    // The item as an Ayatana host draws it on a 24-pixel panel: the icon in
    // a 22-pixel slot, then the label, in a space as wide as the guide.
    void render(const QString& stage) const {
        if (renderFolder.isEmpty()) {
            return;
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        const QFontMetrics metrics(font);
        // The label space is as wide as the wider of guide and label, so a label longer than its
        // guide is not cut.
        const int labelWidth =
            std::max(metrics.horizontalAdvance(item_.guide), metrics.horizontalAdvance(item_.label));
        const QImage icon = slotImage(item_.pixmaps, 22);
        for (const bool dark : {false, true}) {
            // Panel width is label width plus the 22-pixel slot, three 6-pixel gaps and 60. For a
            // 40-pixel label that is 140 pixels. The icon at y 1 sits centred in the 24-pixel
            // height.
            QImage panel(labelWidth + 22 + 3 * 6 + 60, 24, QImage::Format_ARGB32);
            panel.fill(dark ? QColor(48, 48, 48) : QColor(240, 240, 240));
            QPainter painter(&panel);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(30, 1, icon);
            painter.setFont(font);
            painter.setPen(dark ? QColor(240, 240, 240) : QColor(32, 32, 32));
            // The text box starts at x 58, which is 30 + 22 + 6, right after the icon slot and one
            // gap.
            painter.drawText(QRect(30 + 22 + 6, 0, labelWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
                             item_.label);
            painter.end();
            // This gives names such as DIR/host-first-light.png. A later render at the same stage
            // overwrites the earlier files.
            const QString base = renderFolder + "/" + prefix + "-" + stage + (dark ? "-dark" : "-light");
            panel.save(base + ".png");
            // The copy at three times the size uses nearest-pixel scaling, so individual pixels
            // stay sharp for inspection.
            panel.scaled(panel.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .save(base + "-x3.png");
            say("rendered " + base + ".png");
        }
    }

    QStringList items_;
    Item item_;
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::printf("watcher: no session bus\n");
        return 2;
    }
    Watcher watcher;
    int deadline = 90;
    const QStringList arguments = app.arguments();
    // Options are read in pairs. An unknown flag skips its value, and a lone trailing flag is
    // ignored. A non-numeric --deadline gives 0, which makes the deadline timer fire immediately.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--render") {
            watcher.renderFolder = arguments[i + 1];
        } else if (arguments[i] == "--prefix") {
            watcher.prefix = arguments[i + 1];
        } else if (arguments[i] == "--deadline") {
            deadline = arguments[i + 1].toInt();
        }
    }
    bus.registerObject("/StatusNotifierWatcher", &watcher,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                           QDBusConnection::ExportAllProperties);
    // The result of claiming the host name is not checked. Only the watcher name decides whether
    // the process goes on.
    bus.registerService(
        QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid()));
    if (!bus.registerService("org.kde.StatusNotifierWatcher")) {
        std::printf("watcher: name taken\n");
        return 2;
    }
    // Input arrives in reads of up to 256 bytes. Only complete lines are run, and a partial line
    // waits in pending. On end of input or a read error the notifier is switched off, so a last
    // line without a newline is never run.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &watcher, [&] {
        char buffer[256];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            watcher.command(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    std::printf("watcher: ready\n");
    std::fflush(stdout);
    // A complete item does not end the process, so a run ends with exit 0 only when quit arrives
    // before this timer.
    QTimer::singleShot(deadline * 1000, &app, [] {
        std::printf("watcher: deadline passed\n");
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
    return app.exec();
}

#include "SniWatcher.moc"
