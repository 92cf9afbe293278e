/*
 * Integration tests that run a StatusItemController against a watcher object in the same process,
 * reached over a private D-Bus session bus. StandInWatcher sits on its own named connection to
 * that bus and exports the watcher interface. Tests start and stop it, flip its host flag and emit
 * its host signals. They then check the item's face and visibility, popover toggling and placement
 * from Activate and ContextMenu calls, the properties a host reads, and the icon chosen for the
 * host program. Bus traffic is asynchronous, so every check waits through eventually, which pumps
 * the event loop. SetUp skips unless the private bus address is set, and TearDown dismantles
 * things in a fixed order.
 */
#include "app/AppTestSupport.h"
#include "services/platform/StatusNotifierItem.h"
#include "services/settings/LocalizationStore.h"
#include "shell/StatusItemController.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>

namespace tb {

// A stand-in StatusNotifierWatcher on a connection of its own, in the test's
// process: it takes registrations and says whether a host shows items.
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    explicit StandInWatcher(QDBusConnection bus) : bus_(std::move(bus)) {}
    // Read by the item through the Properties interface. Changing host alone tells the item
    // nothing; the tests emit a host signal after flipping it.
    bool hostRegistered() const { return host; }
    bool start() {
        // The object is exported before the name is claimed, so it is already in place once the
        // name appears. The result is whether the name was claimed.
        bus_.registerObject("/StatusNotifierWatcher", this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties);
        return bus_.registerService("org.kde.StatusNotifierWatcher");
    }
    void stop() {
        // Giving up the name is what the restart test waits on, through the item's isRegistered
        // turning false.
        bus_.unregisterService("org.kde.StatusNotifierWatcher");
        bus_.unregisterObject("/StatusNotifierWatcher");
    }

    bool host = true;
    // The watcher object outlives stop and start, so a registration after a restart appends a
    // second entry.
    QStringList registered;

public slots:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection bus_;
};

namespace {

using Row = MenuBarLabelModel::Row;

// Runs only under tests/e2e/statusnotifier-bus.sh, on a private session bus.
class StatusNotifierOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The address of the private bus. An unset or empty value skips the whole fixture before
        // anything is built.
        const char* bus = std::getenv("TB_TEST_SESSION_BUS");
        if (!bus || !*bus) {
            GTEST_SKIP() << "needs the private bus of tests/e2e/statusnotifier-bus.sh";
        }
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // A second connection to that same bus, under the name TearDown later disconnects. The
        // watcher is built on it but not started; each test starts it when it needs to.
        watcherBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus), QStringLiteral("stand-in-watcher")));
        ASSERT_TRUE(watcherBus->isConnected());
        watcher = std::make_unique<StandInWatcher>(*watcherBus);
        harness.settingsStore =
            std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        harness.make();
    }
    void TearDown() override {
        // The item goes first, while the watcher still exists. The null checks cover a SetUp that
        // skipped before creating anything. The final drain runs the events the teardown left
        // pending.
        item.reset();
        if (watcher) {
            watcher->stop();
        }
        watcher.reset();
        if (watcherBus) {
            QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-watcher"));
        }
        test::AppHarness::drain();
    }

    // Without a host program, the item asks the bus who owns the watcher
    // (this test's own process).
    void makeItem(std::optional<QString> hostProgram = std::nullopt, bool x11Tray = false) {
        StatusItemController::Dependencies dependencies;
        dependencies.engine = &engine;
        dependencies.clock = &harness.clock;
        dependencies.hostProgram = std::move(hostProgram);
        // Lets the controller fall back to a tray icon when no watcher shows items.
        dependencies.trayIconCanStandIn = x11Tray;
        item = std::make_unique<StatusItemController>(*harness.app, *localization, *harness.settingsStore,
                                                      nullptr, std::move(dependencies));
        // A fixed single row, so the label text and square figures are the same in every test.
        item->setRowsSource([] { return std::vector<Row>{{"CX", "42%", "18%"}}; });
    }

    // Bus exchanges take a few turns of the event loop: wait for them, within
    // a bound.
    template <typename Condition> static bool eventually(Condition condition) {
        // Gives up after 10 seconds, pumping events in 20 ms slices with a 2 ms sleep between
        // checks. It returns false so callers can assert on it.
        QDeadlineTimer deadline(10000);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    }

    void activate(int x, int y, const char* method = "Activate") {
        // Calls the item's method with the x and y a host would pass, over the watcher's
        // connection. It requires a finished, non-error reply.
        auto call = QDBusMessage::createMethodCall(item->notifierItem()->serviceName(), "/StatusNotifierItem",
                                                   "org.kde.StatusNotifierItem", method);
        call << x << y;
        auto pending = watcherBus->asyncCall(call);
        ASSERT_TRUE(eventually([&] { return pending.isFinished(); }));
        ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    }

    // One of the item's properties as a host reads it.
    QDBusMessage property(const char* name) {
        auto call = QDBusMessage::createMethodCall(item->notifierItem()->serviceName(), "/StatusNotifierItem",
                                                   "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
        auto pending = watcherBus->asyncCall(call);
        // The reply is returned either way; callers check its type, since an absent property
        // answers with an error message.
        EXPECT_TRUE(eventually([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    // The item's picture for a 22-pixel slot, as a host decodes it.
    QImage slotPicture() const {
        for (const auto& pixmap : item->notifierItem()->icon()) {
            if (pixmap.width == 22) {
                QImage image(22, 22, QImage::Format_ARGB32);
                // Each pixel arrives as four bytes A, R, G, B and is packed into one ARGB32 word.
                // The bytes FF 10 20 30 become 0xFF102030. Without a 22-wide entry, a null image
                // is returned, which matches no painted picture.
                const auto* in = reinterpret_cast<const uchar*>(pixmap.argb.constData());
                for (int y = 0; y < 22; ++y) {
                    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                    for (int x = 0; x < 22; ++x, in += 4) {
                        line[x] =
                            (quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8) | in[3];
                    }
                }
                return image;
            }
        }
        return {};
    }

    test::AppHarness harness;
    std::unique_ptr<LocalizationStore> localization;
    // Declared before item, so the engine the item was given outlives it even without TearDown.
    QQmlEngine engine;
    std::unique_ptr<QDBusConnection> watcherBus;
    std::unique_ptr<StandInWatcher> watcher;
    std::unique_ptr<StatusItemController> item;
};

TEST_F(StatusNotifierOnPrivateBus, ClippedUntilAWatcherWithAHostTakesTheItemAndAgainAfterItRestarts) {
    makeItem();
    ASSERT_NE(item->notifierItem(), nullptr);
    // watcherPresent holds a value once the item has learned whether a watcher exists.
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->watcherPresent().has_value(); }));
    // No watcher, and no X11 tray to stand in on this platform: nothing shows.
    EXPECT_EQ(item->face(), StatusItemController::Face::pending);
    EXPECT_EQ(item->currentVisibility(), StatusItemVisibility::clipped);

    int screenChanges = 0;
    // Counts calls, to show the item reports the host's arrival.
    item->onScreenChange = [&] {
        ++screenChanges;
    };
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    EXPECT_EQ(item->face(), StatusItemController::Face::statusNotifier);
    // Exactly one registration, under the item's own service name.
    EXPECT_EQ(watcher->registered, QStringList{item->notifierItem()->serviceName()});
    EXPECT_EQ(item->currentVisibility(), StatusItemVisibility::visible);
    EXPECT_GT(screenChanges, 0) << "the delegate hears of the new host";

    // The flag is set before the signal, so the item reads false when it asks again.
    watcher->host = false;
    emit watcher->StatusNotifierHostUnregistered();
    ASSERT_TRUE(eventually([&] { return !item->notifierItem()->isShown(); }));
    EXPECT_EQ(item->currentVisibility(), StatusItemVisibility::clipped)
        << "a watcher without a host shows nothing";
    watcher->host = true;
    emit watcher->StatusNotifierHostRegistered();
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));

    watcher->stop();
    ASSERT_TRUE(eventually([&] { return !item->notifierItem()->isRegistered(); }));
    EXPECT_EQ(item->currentVisibility(), StatusItemVisibility::clipped);
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    EXPECT_EQ(watcher->registered.size(), 2) << "registered again with the new watcher";
    EXPECT_EQ(item->currentVisibility(), StatusItemVisibility::visible);
}

TEST_F(StatusNotifierOnPrivateBus, OnX11TheTrayIconStandsInUntilAHostShowsItems) {
    // The watcher is up before the item exists but reports no host, so the item should settle on
    // the tray icon.
    watcher->host = false;
    ASSERT_TRUE(watcher->start());
    makeItem(std::nullopt, true);
    ASSERT_TRUE(eventually([&] { return item->face() != StatusItemController::Face::pending; }));
    EXPECT_EQ(item->face(), StatusItemController::Face::trayIcon) << "a watcher that shows nothing";
    ASSERT_NE(item->trayIcon(), nullptr);
    // The tray icon's tool tip carries the label text.
    EXPECT_EQ(item->trayIcon()->toolTip(), item->labelText());
    watcher->host = true;
    emit watcher->StatusNotifierHostRegistered();
    ASSERT_TRUE(eventually([&] { return item->face() == StatusItemController::Face::statusNotifier; }));
    // When a host appears, the item switches to the notifier face and drops the tray icon.
    EXPECT_EQ(item->trayIcon(), nullptr) << "one item only";
    EXPECT_EQ(item->currentVisibility(), StatusItemVisibility::visible);
}

TEST_F(StatusNotifierOnPrivateBus, ActivateOpensThePopoverAtTheHostsPositionAndClosesIt) {
    makeItem();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    // A first Activate opens the popover, centred within a pixel of x and no higher than y; a
    // second one closes it.
    activate(600, 12);
    ASSERT_TRUE(item->isPopoverShown());
    const QRect frame = item->popoverWindow()->geometry();
    EXPECT_NEAR(frame.center().x(), 600, 1);
    EXPECT_GE(frame.top(), 12) << "under the point the host gave";
    activate(600, 12);
    EXPECT_FALSE(item->isPopoverShown());
}

TEST_F(StatusNotifierOnPrivateBus, AContextMenuRequestTogglesThePopoverAndTheItemNamesNoMenu) {
    makeItem();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    const QDBusMessage menu = property("Menu");
    // An error reply here means the item exports no Menu property.
    EXPECT_EQ(menu.type(), QDBusMessage::ErrorMessage) << "no menu path for a host to read";
    const QDBusMessage itemIsMenu = property("ItemIsMenu");
    ASSERT_EQ(itemIsMenu.type(), QDBusMessage::ReplyMessage);
    // The value comes wrapped in a QDBusVariant and must unwrap to false.
    EXPECT_FALSE(itemIsMenu.arguments().value(0).value<QDBusVariant>().variant().toBool());

    // ContextMenu toggles the popover just as Activate does, and leaves Activate working
    // afterwards.
    activate(600, 12, "ContextMenu");
    ASSERT_TRUE(item->isPopoverShown()) << "a right click opens the popover as a click does";
    EXPECT_NEAR(item->popoverWindow()->geometry().center().x(), 600, 1);
    activate(600, 12, "ContextMenu");
    EXPECT_FALSE(item->isPopoverShown());
    activate(600, 12);
    EXPECT_TRUE(item->isPopoverShown()) << "and the next click still works";
}

// A first-run popover opens by itself, with no click to open at; its content
// then grows as the first scan fills it in.
TEST_F(StatusNotifierOnPrivateBus, APopoverThatGrowsStaysInsideTheWorkAreaOnThePanelsSide) {
    makeItem();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    // The popover's content item must have exactly one child, whose implicit size drives the
    // window size checked below.
    const auto children = item->popoverWindow()->contentItem()->childItems();
    ASSERT_EQ(children.size(), 1);
    QQuickItem* content = children.front();
    content->setImplicitWidth(360);

    struct Case {
        const char* name;
        std::optional<QPoint> click; // the host's click before, if any
    };
    // No click yet first: a click is remembered as the item's place.
    for (const Case& c : {Case{"no click yet (the panel's edge)", std::nullopt},
                          Case{"a click at a bottom panel", QPoint(work.center().x(), work.bottom() - 2)},
                          Case{"a click at a top panel", QPoint(work.center().x(), work.top() + 2)}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from a 120-pixel content height. When a click is given, it opens and
        // closes the popover first so the item remembers that place.
        content->setImplicitHeight(120);
        if (c.click) {
            activate(c.click->x(), c.click->y());
            ASSERT_TRUE(item->isPopoverShown());
            item->closePopover();
        }
        item->showPopover(); // by itself, as the first run does
        ASSERT_TRUE(item->isPopoverShown());
        const QRect first = item->popoverWindow()->geometry();
        // Integer two thirds of the work area's height; for a height of 1040 that is 693.
        content->setImplicitHeight(work.height() * 2 / 3);
        const QRect grown = item->popoverWindow()->geometry();
        EXPECT_EQ(grown.height(), work.height() * 2 / 3);
        EXPECT_TRUE(work.contains(grown)) << grown.y() << "+" << grown.height() << " in " << work.height();
        // The bottom panel is chosen only by a click below the work area's centre. No click counts
        // as the top side, so the top edge stays fixed.
        const bool bottom = c.click && c.click->y() > work.center().y();
        if (bottom) {
            EXPECT_EQ(grown.bottom(), first.bottom()) << "it grows upward, away from the panel";
        } else {
            EXPECT_EQ(grown.top(), first.top()) << "it grows downward, away from the panel";
        }
        item->closePopover();
    }
}

TEST_F(StatusNotifierOnPrivateBus, TheLabelGoesAsTextAndTheIconIsTheSymbolOrTheFiguresByHost) {
    makeItem();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    ASSERT_TRUE(eventually([&] { return !item->notifierItem()->watcherProgram().isEmpty(); }));
    // The watcher's name is owned by this process, so its program is this test executable's file
    // name.
    EXPECT_EQ(item->notifierItem()->watcherProgram(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName())
        << "the program that owns the watcher's name";
    // Label, label guide and tool tip title all mirror the controller.
    EXPECT_EQ(item->notifierItem()->label(), item->labelText());
    EXPECT_EQ(item->notifierItem()->labelGuide(), item->labelGuide());
    EXPECT_EQ(item->notifierItem()->toolTip().title, item->labelText());
    // With no host program given and this process as the watcher, the host is unknown, so the
    // 22-pixel slot must match the figures painted in the heavy weight.
    const QImage figures =
        StatusLabelPainter::paint(item->squareFigures(), StatusLabelPainter::Weight::heavy, 22)
            .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(slotPicture(), figures) << "a host not known to draw the label gets the figures";

    // The first item is destroyed before the second is made, so only one item is on the bus. The
    // new one takes the given host program instead of asking the bus.
    item.reset();
    makeItem(QStringLiteral("gnome-shell"));
    ASSERT_TRUE(eventually([&] { return item->notifierItem()->isShown(); }));
    // The gauge symbol is rendered at 22 pixels and scale 1.0 and converted to the same format
    // before comparing.
    const QImage symbol = StatusLabelPainter::gaugeIcon()
                              .pixmap(QSize(22, 22), 1.0)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(slotPicture(), symbol) << "a host that draws the label gets the symbol beside it";
}

} // namespace
} // namespace tb

#include "StatusNotifierBusTest.moc"
