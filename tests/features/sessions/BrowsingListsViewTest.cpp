/*
 * Drives the History and Sessions QML views in a real window with synthetic mouse and key events,
 * and checks selection, focus, scrolling, elision, popup placement, baselines and layout
 * stability. SetUp marks onboarding done, writes the fixture database where the harness's app
 * reads it, builds the app and stores, and registers the QML types. Each test calls show(), which
 * builds a fresh engine and window over that app; tests that rebuild the view reset both first.
 * View models load asynchronously, so tests poll their state with AppHarness::waitFor before
 * acting.
 */
#include "app/AppTestSupport.h"
#include "features/FeatureQml.h"
#include "features/history/HistoryViewModel.h"
#include "features/sessions/EventPopoverState.h"
#include "features/sessions/BrowsingFixture.h"
#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/SessionsViewModel.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"

#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// The History and Sessions views over a fixture database, driven by the
// mouse and keyboard events a desktop sends.
class BrowsingListsViewTest : public ::testing::Test {
protected:
    // The fixture is written before the app is made, so the app opens a database that already
    // holds it. The settings store gets version "1.0.0" and a predicate that always returns true.
    void SetUp() override {
        harness.onboard();
        writeBrowsingFixture(harness.temp / "data" / "Tallybrook" / "tallybrook.sqlite");
        app = &harness.make();
        settings =
            std::make_unique<SettingsStore>(harness.settings, std::string("1.0.0"), [] { return true; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        registerFeatureQmlTypes();
    }
    // The window goes before the engine that created its items, and settling afterwards lets any
    // deferred work finish before the next test.
    void TearDown() override {
        window.reset();
        engine.reset();
        settle();
    }

    // Each call builds a new engine with the feature context installed, so a view always starts
    // from fresh state. Creation is split so that the root is parented into the window before
    // completeCreate. The test waits for the window to become active so key events reach the
    // focused item.
    QQuickItem* show(const char* view) {
        engine = std::make_unique<QQmlEngine>();
        installFeatureContext(*engine, app, localization.get(), settings.get(), nullptr);
        QQmlComponent component(engine.get(), QUrl(QString::fromUtf8(view)));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 680);
        auto* root = qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext()));
        EXPECT_TRUE(root);
        root->setParentItem(window->contentItem());
        component.completeCreate();
        root->setSize(QSizeF(1000, 680));
        window->show();
        window->requestActivate();
        AppHarness::waitFor([&] { return window->isActive(); });
        return root;
    }

    // Moves report NoButton as the button that caused them while `buttons` still holds the pressed
    // state; presses and releases name the left button.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {}) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        // The release reports no buttons still held, as a desktop sends it.
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
        settle();
    }
    // Eight evenly spaced moves carry the drag past any drag threshold, e.g. from x = 0 to x = 80
    // the moves land at 10, 20 … 80.
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 8; ++step) {
            mouse(QEvent::MouseMove, from + (to - from) * step / 8.0, Qt::LeftButton);
        }
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        settle();
    }
    // The window passes the key to its focused item, so the target view needs active focus.
    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &release);
        settle();
    }

    // Calls the list's QML itemAtIndex; a ListView returns null for a delegate it has not created.
    static QQuickItem* rowOf(QQuickItem* list, int index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }
    static QPointF centreOf(QQuickItem* item) {
        // Scene coordinates equal window coordinates here, which is what mouse() expects.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }
    // The selectable text of a row that shows `text`.
    static QQuickItem* textIn(QQuickItem* item, const QString& text) {
        // Any item with a selectedText property counts as selectable text; the search is
        // depth-first and returns the first match.
        if (item->property("selectedText").isValid() && item->property("text").toString() == text) {
            return item;
        }
        for (auto* child : item->childItems()) {
            if (auto* found = textIn(child, text)) {
                return found;
            }
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the window and engine go before the stores and
    // harness they use, and scope goes last.
    BrowsingFormatScope scope;
    AppHarness harness;
    AppEnvironment* app = nullptr;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LocalizationStore> localization;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(BrowsingListsViewTest, TheDayListTakesTheKeyboardAndCtrlClickClearsIt) {
    auto* root = show("qrc:/Tallybrook/history/HistoryView.qml");
    auto* vm = root->property("viewModel").value<HistoryViewModel*>();
    // Selecting the first day on load is complete only when the detail is shown and the list has
    // finished loading.
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail" && !vm->loadingList(); }));
    auto* list = root->findChild<QQuickItem*>("dayList");
    ASSERT_TRUE(list);
    // The fixture spans three days, the 12th to the 14th.
    ASSERT_EQ(vm->dayList().size(), 3u);

    // A click both selects the row and gives the list keyboard focus, which the key presses below
    // rely on.
    click(centreOf(rowOf(list, 1)));
    EXPECT_EQ(vm->selectedIndex(), 1);
    EXPECT_TRUE(list->hasActiveFocus());
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));

    key(Qt::Key_Down);
    EXPECT_EQ(vm->selectedIndex(), 2);
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));
    EXPECT_EQ(vm->dayDetail()->summary.day, vm->dayList()[2].day);
    key(Qt::Key_Home);
    EXPECT_EQ(vm->selectedIndex(), 0);
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));

    // A control-click on the selected row clears the selection and brings back the placeholder.
    click(centreOf(rowOf(list, 0)), Qt::ControlModifier);
    EXPECT_EQ(vm->selectedIndex(), -1);
    EXPECT_EQ(vm->detailMode(), "placeholder");
}

TEST_F(BrowsingListsViewTest, ADayRowsTextIsSelectedByADragAndTheRowChosenByAClick) {
    auto* root = show("qrc:/Tallybrook/history/HistoryView.qml");
    auto* vm = root->property("viewModel").value<HistoryViewModel*>();
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail" && !vm->loadingList(); }));
    auto* list = root->findChild<QQuickItem*>("dayList");
    auto* row = rowOf(list, 2);
    ASSERT_TRUE(row);
    const QString date = row->property("day").toMap()["date"].toString();
    auto* dateText = textIn(row, date);
    ASSERT_TRUE(dateText) << date.toStdString();

    // The drag starts 1 px inside the text's leading edge and ends 4 px past its trailing edge, so
    // it covers the whole date.
    const QPointF start = dateText->mapToScene(QPointF(1, dateText->height() / 2));
    drag(start, start + QPointF(dateText->width() + 4, 0));
    EXPECT_EQ(dateText->property("selectedText").toString(), date);
    EXPECT_EQ(vm->selectedIndex(), 0); // a drag chooses no row

    click(centreOf(dateText));
    EXPECT_EQ(vm->selectedIndex(), 2);
}

// The long parser title must elide to two lines, and the timeline must open scrolled to its top.
TEST_F(BrowsingListsViewTest, ANewSessionOpensAtItsTopAndItsLongTitleEndsInAnEllipsis) {
    auto* root = show("qrc:/Tallybrook/sessions/SessionsView.qml");
    auto* vm = root->property("viewModel").value<SessionsViewModel*>();
    vm->setClock(harness.clock);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList() && vm->sidebarMode() == "list"; }));
    // A new search, then the first click on the session with the tallest header.
    vm->setSearch("parser");
    // The clock is injected into the view model, so the search runs only after it is advanced.
    harness.clock.advance(200ms);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList(); }));
    auto* list = root->findChild<QQuickItem*>("sessionList");
    ASSERT_TRUE(list);
    const auto& rows = vm->rowList();
    // The row is located by id because its position depends on the list's sort.
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [](const SessionRow& row) { return row.sessionId == "codex-parser"; });
    ASSERT_NE(found, rows.end());
    click(centreOf(rowOf(list, static_cast<int>(found - rows.begin()))));
    ASSERT_EQ(vm->selection(), "codex-parser");
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));
    auto* timeline = root->findChild<QQuickItem*>("timeline");
    ASSERT_TRUE(timeline);
    // Several grab-and-drain rounds let the header's height settle before contentY is read.
    for (int round = 0; round < 5; ++round) {
        window->grabWindow(); // lays the header out
        AppHarness::drain();
    }
    // The top of a Flickable's content is originY minus topMargin.
    const qreal top = timeline->property("originY").toReal() - timeline->property("topMargin").toReal();
    EXPECT_DOUBLE_EQ(timeline->property("contentY").toReal(), top);

    auto* title = root->findChild<QQuickItem*>("sessionTitle");
    ASSERT_TRUE(title);
    const QString shown = title->property("text").toString();
    EXPECT_EQ(shown.count(u'\n'), 1);
    EXPECT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
    // Selecting any part of it selects the whole title.
    QMetaObject::invokeMethod(title, "select", Q_ARG(int, 0), Q_ARG(int, 4));
    EXPECT_EQ(title->property("selectionStart").toInt(), 0);
    EXPECT_EQ(title->property("selectionEnd").toInt(), shown.size());
}

// Every event row of `item`, as the row item that holds its hover state.
std::vector<QQuickItem*> eventRows(QQuickItem* item) {
    std::vector<QQuickItem*> rows;
    if (item->findChild<EventPopoverState*>(QString(), Qt::FindDirectChildrenOnly)) {
        rows.push_back(item);
    }
    for (auto* child : item->childItems()) {
        auto more = eventRows(child);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

// The details of the lowest event row in view open inside the window: under
// the row at its trailing edge, flipped above it near the window's bottom,
// never cut off by the window's edge, on the first opening and on every one
// after it.
TEST_F(BrowsingListsViewTest, AnEventsDetailsOpenInsideTheWindowOnTheLowestRow) {
    auto* root = show("qrc:/Tallybrook/sessions/SessionsView.qml");
    auto* vm = root->property("viewModel").value<SessionsViewModel*>();
    ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList(); }));
    // A short window, so that the timeline runs past its bottom edge.
    window->resize(1000, 400);
    root->setSize(QSizeF(1000, 400));
    vm->select("claude-migrations");
    ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));
    const QRectF inside(QPointF(0, 0), window->size());
    QQuickItem* lowest = nullptr;
    // The test redraws and picks the visible row that lies wholly inside the window with the
    // lowest bottom edge. It succeeds once that edge is within 60 px of the window's bottom, so
    // the popup has no room below the row.
    ASSERT_TRUE(AppHarness::waitFor([&] {
        window->grabWindow();
        lowest = nullptr;
        for (QQuickItem* row : eventRows(root)) {
            const QRectF scene = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            if (row->isVisible() && inside.contains(scene) &&
                (!lowest || scene.bottom() > lowest->mapToScene(QPointF(0, lowest->height())).y())) {
                lowest = row;
            }
        }
        return lowest && lowest->mapToScene(QPointF(0, lowest->height())).y() > window->height() - 60;
    })) << "a row near the window's bottom";
    const QRectF rowRect = lowest->mapRectToScene(QRectF(0, 0, lowest->width(), lowest->height()));
    auto* state = lowest->findChild<EventPopoverState*>();
    auto* popup = lowest->findChild<QObject*>("eventDetails");
    ASSERT_TRUE(state && popup);
    // Four openings check that later openings are placed like the first.
    for (int opening = 1; opening <= 4; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        state->setShowingDetails(true);
        settle();
        ASSERT_TRUE(AppHarness::waitFor([&] { return popup->property("opened").toBool(); }));
        window->grabWindow();
        auto* background = popup->property("background").value<QQuickItem*>();
        ASSERT_TRUE(background);
        const QRectF shown = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
        // A height over 100 shows the whole breakdown was laid out, not an empty frame.
        EXPECT_GT(shown.height(), 100) << "every row of the breakdown";
        EXPECT_TRUE(inside.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                            << shown.height() << " in " << window->width() << "x"
                                            << window->height();
        EXPECT_LE(shown.bottom(), rowRect.top()) << "above the row it belongs to";
        EXPECT_NEAR(shown.right(), rowRect.right(), 8) << "at the row's trailing edge";
        state->setShowingDetails(false);
        // The popup must be hidden before the next opening, so each opening starts closed.
        ASSERT_TRUE(AppHarness::waitFor([&] { return !popup->property("visible").toBool(); }));
    }
}

// An event row's cells share one baseline, also under a Chinese system
// locale, whose times a taller fallback face draws.
TEST_F(BrowsingListsViewTest, AnEventRowsCellsShareOneBaselineInEveryLocale) {
    // For each locale the view is torn down and rebuilt, so its text is laid out under that
    // locale.
    for (const char* locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        BrowsingFormat::setSystemLocaleForTesting(locale);
        window.reset();
        engine.reset();
        settle();
        auto* root = show("qrc:/Tallybrook/sessions/SessionsView.qml");
        auto* vm = root->property("viewModel").value<SessionsViewModel*>();
        ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList(); }));
        vm->select("codex-parser");
        ASSERT_TRUE(AppHarness::waitFor([&] { return vm->detailMode() == "detail"; }));
        std::vector<QQuickItem*> rows;
        ASSERT_TRUE(AppHarness::waitFor([&] {
            window->grabWindow();
            rows = eventRows(root);
            return !rows.empty();
        }));
        // A baseline is measured in scene y so that cells in different parents compare directly;
        // the cells may differ by up to 1 px.
        const auto baseline = [](QQuickItem* text) { return text->mapToScene(QPointF(0, text->baselineOffset())).y(); };
        for (QQuickItem* row : rows) {
            auto* time = row->findChild<QQuickItem*>("eventTime");
            auto* tokens = row->findChild<QQuickItem*>("eventTokens");
            ASSERT_TRUE(time && tokens);
            EXPECT_NEAR(baseline(time), baseline(tokens), 1.0)
                << time->property("text").toString().toStdString() << " beside "
                << tokens->property("text").toString().toStdString();
        }
    }
}

// A model id that fits its 150-point column at the real font's width shows
// whole; one that does not is cut with "…" and reads whole under the pointer.
TEST_F(BrowsingListsViewTest, ModelIdsShowWholeWhereTheyFit) {
    auto* root = show("qrc:/Tallybrook/sessions/SessionsView.qml");
    auto* vm = root->property("viewModel").value<SessionsViewModel*>();
    ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList(); }));
    for (const char* session : {"claude-migrations", "codex-parser"}) {
        SCOPED_TRACE(session);
        vm->select(session);
        ASSERT_TRUE(AppHarness::waitFor([&] { return vm->selection() == session && vm->detailMode() == "detail"; }));
        std::vector<QQuickItem*> models;
        ASSERT_TRUE(AppHarness::waitFor([&] {
            window->grabWindow();
            models.clear();
            for (QQuickItem* row : eventRows(root)) {
                if (auto* model = row->findChild<QQuickItem*>("eventModel"); model && model->isVisible()) {
                    models.push_back(model);
                }
            }
            return !models.empty();
        }));
        for (QQuickItem* model : models) {
            const QString id = model->property("text").toString();
            EXPECT_FALSE(id.isEmpty());
            EXPECT_FALSE(model->property("truncated").toBool())
                << id.toStdString() << " cut in a " << model->width() << "-wide cell";
            // Half a pixel of tolerance covers cells whose width is rounded from a fractional
            // implicit width.
            EXPECT_GE(model->width() + 0.5, model->implicitWidth()) << id.toStdString();
        }
    }
    // Ids whose natural width falls between two whole pixels: the cell is
    // rounded up to them, never down to an ellipsis.
    QQuickItem* model = nullptr;
    // The first row's model cell is reused, and its text is set directly to ids that are absent
    // from the fixture.
    ASSERT_TRUE(AppHarness::waitFor([&] {
        const auto rows = eventRows(root);
        model = rows.empty() ? nullptr : rows.front()->findChild<QQuickItem*>("eventModel");
        return model != nullptr;
    }));
    for (const char* id : {"gpt-5.1-codex", "gpt-5.2-codex", "gpt-5.1-codex-max", "claude-sonnet-4-20250514"}) {
        model->setProperty("text", QString::fromLatin1(id));
        // A redraw and a settle are needed before truncated reflects the new text.
        window->grabWindow();
        settle();
        EXPECT_FALSE(model->property("truncated").toBool()) << id << " cut in a " << model->width() << "-wide cell";
    }
}

// The search field keeps its line box whatever it shows: Chinese typed into
// it, or the Chinese placeholder, moves neither the sort picker nor the list.
TEST_F(BrowsingListsViewTest, TheSearchFieldKeepsItsHeightInEveryLanguage) {
    struct Case {
        Language language;
        const char* typed;
    };
    // The cases cover English with empty, Latin and Chinese text, and Chinese with the placeholder
    // alone and with typed text.
    const Case cases[] = {{Language::english, ""},
                          {Language::english, "parser"},
                          {Language::english, "解析器"},
                          {Language::simplifiedChinese, ""},
                          {Language::simplifiedChinese, "迁移"}};
    std::optional<double> height;
    std::optional<double> listTop;
    // Each case rebuilds the view after switching the language. The first case sets the reference
    // height and list top, and every later case must match them exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(code(c.language)) + " \"" + c.typed + "\"");
        window.reset();
        engine.reset();
        settle();
        localization->set(c.language);
        auto* root = show("qrc:/Tallybrook/sessions/SessionsView.qml");
        auto* vm = root->property("viewModel").value<SessionsViewModel*>();
        ASSERT_TRUE(AppHarness::waitFor([&] { return !vm->loadingList(); }));
        auto* field = root->findChild<QQuickItem*>("searchField");
        auto* list = root->findChild<QQuickItem*>("sessionList");
        ASSERT_TRUE(field && list);
        field->setProperty("text", QString::fromUtf8(c.typed));
        settle();
        window->grabWindow();
        const double fieldHeight = field->height();
        const double top = list->mapToScene(QPointF(0, 0)).y();
        if (!height) {
            height = fieldHeight;
            listTop = top;
        }
        EXPECT_DOUBLE_EQ(fieldHeight, *height);
        EXPECT_DOUBLE_EQ(top, *listTop);
    }
    localization->set(Language::english);
}

} // namespace
} // namespace tb::test
