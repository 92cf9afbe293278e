/*
 * Loads the menu bar's QML views and a few of their components offscreen, over an onboarded
 * AppHarness environment, and checks what they render. The checks are: no engine warnings, a badge
 * that follows a fake updater, text from outside shown literally, the scan spinner's size and ink,
 * and the hover help's accessible description. SetUp builds the settings and localization stores
 * and TearDown resets the language. Each test creates its own QQuickView, passes the shared
 * objects to installFeatureContext and drains the harness before inspecting items.
 */
#include "app/AppTestSupport.h"
#include "features/FeatureQml.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "services/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace tb {
namespace {

using namespace std::chrono;

// A stand-in update controller with the properties the badge reads.
class FakeAvailability : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version MEMBER version NOTIFY changed)
    Q_PROPERTY(QString primaryAction MEMBER primaryAction NOTIFY changed)
public:
    // These are MEMBER properties with a single `changed` signal. Assigning a field from C++ emits
    // nothing, so the tests emit changed themselves after each assignment.
    QString version;
    QString primaryAction;
signals:
    void changed();
};

// The returned pointer is to the owned member, so it stays valid for the updater's lifetime.
// `installs` counts calls made from QML.
class FakeUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* updateAvailability READ updateAvailability CONSTANT)
public:
    QObject* updateAvailability() { return &availability; }
    Q_INVOKABLE void installAvailableUpdate() { ++installs; }
    FakeAvailability availability;
    int installs = 0;
};

// The popover and help views in an offscreen window over a real state.
class MenuBarViewsTest : public ::testing::Test {
protected:
    // The app is onboarded before make(), as in the screenshot scenes, so the popover opens past
    // the lock.
    void SetUp() override {
        harness.onboard();
        env = &harness.make();
        store = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        // The lambda captures `this`, so the settings store reads whatever language the fixture's
        // localization store holds.
        store->setLanguageSource([this] { return localization->language(); });
    }
    // Tests switch the language through the localization store, which sets the global active
    // language. This puts English back for the next test.
    void TearDown() override { ActiveLanguage::set(Language::english); }

    // Shows a view and returns the warnings its engine reported.
    std::string show(QQuickView& view, const char* file, QObject* updater = nullptr) {
        // This collects warnings the engine reports while the view loads and while the harness
        // drains, plus any setSource errors. An empty result means the view came up clean.
        QStringList warnings;
        QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
            for (const auto& error : errors) {
                warnings << error.toString();
            }
        });
        installFeatureContext(*view.engine(), env, localization.get(), store.get(), updater);
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(QUrl(QString("qrc:/Tallybrook/menubar/") + file));
        for (const auto& error : view.errors()) {
            warnings << error.toString();
        }
        view.show();
        harness.drain();
        return warnings.join("\n").toStdString();
    }

    // The refresh is awaited, so the views are built over a finished menu bar state rather than a
    // loading one.
    void loadMenuBar() {
        env->refreshMenuBar(std::nullopt, "test", nullptr);
        ASSERT_TRUE(harness.waitFor([this] { return !env->isLoadingMenuBar(); }));
    }

    // Every text item whose text contains `piece`.
    static std::vector<QQuickItem*> textsWith(QQuickItem* root, const QString& piece) {
        // The search walks childItems depth first. Any item with a textFormat property counts as
        // text.
        std::vector<QQuickItem*> found;
        // The parent is checked before its children, so matches come back in tree order.
        if (root->property("textFormat").isValid() && root->property("text").toString().contains(piece)) {
            found.push_back(root);
        }
        for (QQuickItem* child : root->childItems()) {
            const auto below = textsWith(child, piece);
            found.insert(found.end(), below.begin(), below.end());
        }
        return found;
    }

    test::AppHarness harness;
    AppEnvironment* env = nullptr;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<LocalizationStore> localization;
};

TEST_F(MenuBarViewsTest, EveryViewLoadsWithoutWarningInBothLanguages) {
    loadMenuBar();
    FakeUpdater updater;
    updater.availability.version = "1.4.0";
    // A fresh view is built for each language, since the texts are read when the view loads.
    for (Language language : {Language::english, Language::simplifiedChinese}) {
        localization->set(language);
        for (const char* file : {"MenuBarRootView.qml", "MenuBarHelpView.qml"}) {
            QQuickView view;
            EXPECT_EQ(show(view, file, &updater), "") << file << " " << code(language);
            ASSERT_NE(view.rootObject(), nullptr) << file;
            const int width = static_cast<int>(view.rootObject()->width());
            // The popover root is expected at width 360 and the help window at 440.
            EXPECT_EQ(width, std::string(file) == "MenuBarRootView.qml" ? 360 : 440) << file;
        }
    }
}

TEST_F(MenuBarViewsTest, TheBadgeFollowsTheUpdateController) {
    loadMenuBar();
    FakeUpdater updater;
    QQuickView view;
    ASSERT_EQ(show(view, "MenuBarRootView.qml", &updater), "");
    // The view publishes its state as a map property named "content", which is re-read after each
    // change.
    const auto content = [&] {
        return view.rootObject()->property("content").toMap();
    };
    EXPECT_FALSE(content()["showBadge"].toBool());
    // Setting primaryAction to "install" and emitting changed shows the badge. Clearing it hides
    // the badge again. The empty version gives the generic help text.
    updater.availability.primaryAction = "install";
    emit updater.availability.changed();
    harness.drain();
    EXPECT_TRUE(content()["showBadge"].toBool());
    EXPECT_EQ(content()["badge"].toMap()["help"], "Install the available update");
    updater.availability.primaryAction.clear();
    emit updater.availability.changed();
    harness.drain();
    EXPECT_FALSE(content()["showBadge"].toBool());
}

// Outside text never renders markup: an <img> in a failure body, a limit name
// or a file name would otherwise be fetched.
TEST_F(MenuBarViewsTest, OutsideTextShowsLiterallyAndFetchesNothing) {
    // The server answers with a body that is not an image, and any request it receives is
    // recorded.
    test::LoopbackHttpServer server;
    server.respondWith(200, "not an image", "image/png");
    // The markup carries an img pointing at this server. A request for /p.png would mean some item
    // rendered the markup.
    const QString markup = "<b>x</b><img src=\"" + server.url("/p.png").toString() + "\">";

    loadMenuBar();
    env->startBackgroundPolling();
    harness.drain();
    ASSERT_FALSE(harness.claudePollers.empty());
    ASSERT_FALSE(harness.codexPollers.empty());
    // The markup reaches the popover twice: as the text of a Claude polling error, and as the name
    // of a Codex limit at 40 used, which is above the threshold that shows a limit row.
    harness.claudePollers.back()->onSnapshot(
        std::make_exception_ptr(std::runtime_error(markup.toStdString())));
    RateLimitSnapshot reading;
    reading.capturedAt = harness.clock.now();
    RateLimitSnapshot::Additional limit;
    limit.limitName = markup.toStdString();
    limit.primary = RateLimitSnapshot::Window{40, 18000, harness.clock.now() + hours(1)};
    reading.additional = {limit};
    harness.codexPollers.back()->onSnapshot(reading);
    harness.drain();
    ASSERT_TRUE(env->lastClaudeUsageError().has_value());

    QQuickView view;
    ASSERT_EQ(show(view, "MenuBarRootView.qml"), "");
    // Grabbing renders a frame, so any image the items asked for would start loading now.
    view.grabWindow();
    // The scan row's file line, as the state would publish a file of that name.
    QQuickView scanView;
    // The file line is fed the markup through a context property, as the state would publish a
    // file of that name.
    scanView.engine()->rootContext()->setContextProperty("fileName", "Current file: " + markup);
    QQmlComponent scanRow(scanView.engine());
    scanRow.setData("import QtQuick\nimport \"qrc:/Tallybrook/menubar\"\n"
                    "ScanStatusRow { width: 332; scan: ({visible: true, title: 't', countText: '1/2', "
                    "progress: 0.5, fileText: fileName}) }",
                    QUrl("qrc:/Tallybrook/test/ScanHost.qml"));
    std::unique_ptr<QObject> scanItem(scanRow.create(scanView.engine()->rootContext()));
    ASSERT_NE(scanItem, nullptr) << scanRow.errorString().toStdString();
    qobject_cast<QQuickItem*>(scanItem.get())->setParentItem(scanView.contentItem());
    scanView.show();
    scanView.grabWindow();

    // A control that does render markup: once its image was asked for, the
    // popover's would have been too.
    QQuickView control;
    // With AutoText this Text renders the img and fetches it. Waiting for its request bounds how
    // long a fetch from the other views could take to show up.
    QQmlComponent component(control.engine());
    component.setData("import QtQuick\nText { textFormat: Text.AutoText; text: '<img src=\"" +
                          server.url("/control.png").toString().toUtf8() + "\">' }",
                      QUrl());
    std::unique_ptr<QObject> controlText(component.create());
    ASSERT_NE(controlText, nullptr) << component.errorString().toStdString();
    qobject_cast<QQuickItem*>(controlText.get())->setParentItem(control.contentItem());
    control.show();
    control.grabWindow();
    ASSERT_TRUE(harness.waitFor([&] { return !server.requests().isEmpty(); }));
    view.grabWindow();
    harness.drain();
    // The popover should hold the markup in exactly one text item, the limit row.
    auto literal = textsWith(view.rootObject(), "<b>x</b>");
    EXPECT_EQ(literal.size(), 1u) << "the limit row";
    const auto fileLine = textsWith(qobject_cast<QQuickItem*>(scanItem.get()), "<b>x</b>");
    EXPECT_EQ(fileLine.size(), 1u) << "the file line";
    literal.insert(literal.end(), fileLine.begin(), fileLine.end());

    for (QQuickItem* item : literal) {
        // A textFormat of 0 is Text.PlainText in Qt Quick.
        EXPECT_EQ(item->property("textFormat").toInt(), 0) << "plain text";
    }
    // Every recorded request must be the control's. A request for /p.png would have come from the
    // popover or the scan row.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.target, "/control.png");
    }
}

// The scan row's spinner is a visible 16-point indicator on the popover's
// background, not a dot.
TEST_F(MenuBarViewsTest, TheScanRowSpinnerShows) {
    QQuickView view;
    installFeatureContext(*view.engine(), env, localization.get(), store.get(), nullptr);
    // The white background makes pixel darkness a direct measure of the spinner's ink.
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport \"qrc:/Tallybrook/menubar\"\n"
                      "ScanStatusRow { width: 332; scan: ({visible: true, title: 'Scanning local history', "
                      "countText: '1/2', progress: 0.5}) }",
                      QUrl("qrc:/Tallybrook/test/ScanHost.qml"));
    std::unique_ptr<QObject> row(component.create(view.engine()->rootContext()));
    ASSERT_NE(row, nullptr) << component.errorString().toStdString();
    qobject_cast<QQuickItem*>(row.get())->setParentItem(view.contentItem());
    view.resize(340, 60);
    view.show();
    // The row has to expose an item named "scanSpinner" for this lookup.
    auto* spinner = row->findChild<QQuickItem*>("scanSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->size(), QSizeF(16, 16));
    const QImage image = view.grabWindow();
    // The spinner's rectangle is mapped to scene coordinates, so the pixel loop reads the right
    // part of the grabbed image.
    const QRectF area = spinner->mapRectToScene(QRectF(0, 0, spinner->width(), spinner->height()));
    int inked = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
        for (int x = int(area.left()); x < int(area.right()); ++x) {
            // A pixel whose grey level is below 235 counts as ink.
            inked += qGray(image.pixel(x, y)) < 235 ? 1 : 0;
        }
    }
    // The 16 by 16 area holds 256 pixels, of which at least 30 must be inked.
    EXPECT_GE(inked, 30) << "spokes all round, where a dot would ink a handful";
}

TEST_F(MenuBarViewsTest, QuickHoverHelpDescribesItsItem) {
    QQuickView view;
    QStringList warnings;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const auto& error : errors) {
            warnings << error.toString();
        }
    });
    // The feature types are registered before the component is compiled, so the shared
    // QuickHoverHelp and what it uses resolve.
    registerFeatureQmlTypes();
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport \"qrc:/Tallybrook/shared\"\n"
                      "Rectangle { width: 80; height: 30; QuickHoverHelp { text: 'Open Settings' } }",
                      QUrl("qrc:/Tallybrook/test/Host.qml"));
    std::unique_ptr<QObject> host(component.create());
    ASSERT_NE(host, nullptr) << component.errorString().toStdString();
    harness.drain();
    EXPECT_EQ(warnings, QStringList{});
    QString description;
    // The accessible attached object is found among the host's children by a class name containing
    // "Accessible". If there are several, the last one found sets the description.
    for (QObject* child : host->children()) {
        if (QString(child->metaObject()->className()).contains("Accessible")) {
            description = child->property("description").toString();
        }
    }
    EXPECT_EQ(description, "Open Settings");
}

} // namespace
} // namespace tb

#include "MenuBarViewsTest.moc"
