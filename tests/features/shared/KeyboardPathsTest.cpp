// Every window driven by the keyboard alone, as a user without a mouse does:
// Tab reaches the control, and the keys then do what its mouse path does
// (tabs switch, the sort changes, a day's session expands and an event's
// details open, Escape dismisses the popover and every dialog).

#include "features/dashboard/DashboardViewModel.h"
#include "features/history/DayDetailModel.h"
#include "features/history/HistoryViewModel.h"
#include "features/menubar/MenuBarContentModel.h"
#include "features/menubar/MenuBarHelpModel.h"
#include "features/sessions/EventPopoverState.h"
#include "features/sessions/SessionsViewModel.h"
#include "features/shared/ContrastAudit.h"
#include "features/shared/KeyboardRules.h"
#include "features/shared/ViewStages.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QtTest/QTest>
#include <string>
#include <vector>

namespace tb::test {
namespace {

// One key with its modifiers, none unless given.
struct Keystroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// One step of a row: press `keys` (or, with `tabTo`, Tab until the focus
// reaches that control), then the focus is in `reach` (when named) and
// `did` holds.
struct Step {
    // Pressed in order, after any Tab presses for tabTo.
    std::vector<Keystroke> keys;
    // When set, drive presses Tab up to 60 times until focusedName reports this name.
    const char* tabTo = nullptr;
    // Compared with focusedName after the keys; left null when the step does not care where the
    // focus ends.
    const char* reach = nullptr;
    // Label added to the failure trace together with the case's name.
    const char* what = "";
    // Checked last; an empty function skips the check.
    std::function<bool(Stage&)> did;
};

// A case's steps run in order on one stage, each starting where the one before left the focus;
// show builds a fresh stage for every look, and name becomes the test's parameter name.
struct KeyboardCase {
    const char* name;
    std::function<std::unique_ptr<Stage>()> show;
    std::vector<Step> steps;
};

// Keys go to the stage's first window; stages that put a dialog first (settingsAlert,
// catalogueSheet) send them to that dialog. The test asserts the list is not empty before driving.
QQuickWindow& windowOf(Stage& stage) {
    return *stage.windows.front();
}

// The named control the keyboard focus is in (the focused item or one of
// its ancestors), or "" when it is in none.
std::string focusedName(QQuickWindow& window) {
    // Walking up the parents lets focus on an inner part of a named control, such as the text
    // input inside a field, still report that control; the window's content item is skipped as it
    // is the root of every item.
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty() && item != window.contentItem()) {
            return item->objectName().toStdString();
        }
    }
    return {};
}

// keyClick sends press and release; draining afterwards lets bindings and queued work settle
// before the next key or check.
void press(QQuickWindow& window, const Keystroke& stroke) {
    QTest::keyClick(&window, stroke.key, stroke.modifiers);
    AppHarness::drain();
}

// Only for stages built as a StateStage: the cast does not check.
MainWindowModel& windowModel(Stage& stage) {
    return *static_cast<StateStage&>(stage).mainWindow();
}

// The view's root object, whose QML objects are its children.
QObject* rootOf(Stage& stage) {
    // A StateStage answers with its view's root object, a SettingsStage with its root when it has
    // one, and any other stage with its window's content item.
    if (auto* state = dynamic_cast<StateStage*>(&stage)) {
        return state->view->rootObject();
    }
    if (auto* settings = dynamic_cast<SettingsStage*>(&stage); settings && settings->root) {
        return settings->root;
    }
    return windowOf(stage).contentItem();
}

// The named item among the items the window draws (a view built apart from
// its window's content item is no QObject child of it), else among the
// view's objects.
QQuickItem* drawnItem(QQuickItem* under, const QString& name) {
    // Depth-first in child order, so with duplicate names the first one drawn in that order wins.
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == name) {
            return child;
        }
        if (QQuickItem* found = drawnItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The drawn items are searched first, then the QObject tree under rootOf; null when neither holds
// the name.
QQuickItem* item(Stage& stage, const char* name) {
    if (QQuickItem* found = drawnItem(windowOf(stage).contentItem(), QString::fromUtf8(name))) {
        return found;
    }
    return rootOf(stage)->findChild<QQuickItem*>(name);
}

// The History tab's day detail, once the chosen day has loaded.
DayDetailModel* dayDetail(Stage& stage) {
    // waitFor polls until the model exists and has sessions; if it gives up, the last lookup is
    // returned as it is, which may be null or a model without sessions.
    DayDetailModel* detail = nullptr;
    AppHarness::waitFor([&] {
        detail = rootOf(stage)->findChild<DayDetailModel*>();
        return detail && detail->hasSessions();
    });
    return detail;
}

bool firstSessionExpanded(Stage& stage) {
    DayDetailModel* detail = dayDetail(stage);
    if (!detail) {
        return false;
    }
    // sessionState may find no state for the id, and a session with no state counts as collapsed.
    const auto* state = detail->sessionState(detail->detail()->sessions.front().sessionId);
    return state && state->expanded;
}

// The first session is expanded and its events have loaded: until then its
// only row below is the progress row, and a key that goes past it (End, Down)
// lands on a row that the events then push away.
bool firstSessionShowsItsEvents(Stage& stage) {
    DayDetailModel* detail = dayDetail(stage);
    // focusableRow(0, 1) is the next row after row 0 that takes the keys; keyAction reports
    // Activate for Return there only once that row is an event and no longer the progress row.
    return firstSessionExpanded(stage) &&
           detail->keyAction(detail->focusableRow(0, 1), Qt::Key_Return) == KeyboardRules::Activate;
}

// Whether an event row shows its details popover (rows are built by the
// list, outside the view's object tree: they are found among its items).
bool showsEventDetails(QQuickItem* item) {
    // A row showing details counts only when its popup is visible too, and such a row ends the
    // search of its own subtree either way.
    if (item->property("showingDetails").toBool()) {
        auto* popup = item->findChild<QObject*>("eventDetails");
        return popup && popup->property("visible").toBool();
    }
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), showsEventDetails);
}

bool eventDetailsOpen(Stage& stage) {
    // Searches every item the window draws, so any open event popover counts.
    return showsEventDetails(windowOf(stage).contentItem());
}

// How many event rows under `under` show their details popover.
int openEventDetails(QQuickItem* under) {
    // Counts every open popover instead of stopping at the first, so one open popover can be told
    // from two.
    int open = 0;
    if (under->property("showingDetails").toBool()) {
        auto* popup = under->findChild<QObject*>("eventDetails");
        open += popup && popup->property("visible").toBool() ? 1 : 0;
    }
    for (QQuickItem* child : under->childItems()) {
        open += openEventDetails(child);
    }
    return open;
}

// The row of the chosen session's event timeline the keys act on.
int timelineRow(Stage& stage) {
    QQuickItem* timeline = item(stage, "timeline");
    // -2 when there is no timeline: it matches no row and differs from the -1 a list reports with
    // no current row.
    return timeline ? timeline->property("currentIndex").toInt() : -2;
}

// The keys are on timeline row `row`, and no event shows its details.
std::function<bool(Stage&)> detailsClosedOnTimelineRow(int row) {
    // The row is captured by value, so each step keeps its own number.
    return [row](Stage& s) {
        return timelineRow(s) == row && !eventDetailsOpen(s);
    };
}

// The current timeline row shows its details, and no other row does.
bool currentEventShowsDetails(Stage& stage) {
    QQuickItem* timeline = item(stage, "timeline");
    if (!timeline) {
        return false;
    }
    auto* current = timeline->property("currentItem").value<QQuickItem*>();
    // The current delegate must show its own details; a null current item fails.
    return current && showsEventDetails(current) && eventDetailsOpen(stage);
}

// Whether `inner` (in scene coordinates) lies whole inside the visible part
// of the scrolling view named `viewName`.
bool showsIn(Stage& stage, QQuickItem* inner, const char* viewName) {
    QQuickItem* view = item(stage, viewName);
    if (!inner || !view) {
        return false;
    }
    AppHarness::drain();
    // Both rectangles are mapped to scene coordinates, so the offsets of the items' parents cancel
    // out.
    const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    const QRectF at = inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height()));
    // Half a point of slack on each side absorbs fractional layout: a row whose bottom is at 400.3
    // in a view ending at 400 still counts as inside.
    const bool inside = shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at);
    if (!inside) {
        // The failure names the item and both vertical ranges, so the distance it is out by can be
        // read off.
        ADD_FAILURE() << ContrastAudit::describe(*inner) << " at " << at.y() << "-" << at.bottom()
                      << " is out of the view's " << shown.y() << "-" << shown.bottom();
    }
    return inside;
}

// The focused control is in sight in `viewName`, with its ring.
std::function<bool(Stage&)> focusShowsIn(const char* viewName) {
    return [viewName](Stage& stage) {
        QQuickItem* focused = windowOf(stage).activeFocusItem();
        // showsIn returns false for a null focus item before the property is read; visualFocus is
        // set by Qt Quick Controls only for focus reached by keyboard, so the ring must be
        // showing.
        return showsIn(stage, focused, viewName) && focused->property("visualFocus").toBool();
    };
}

// The row the keys act on in the list `listName` is in sight.
std::function<bool(Stage&)> currentRowShowsIn(const char* listName) {
    return [listName](Stage& stage) {
        QQuickItem* list = item(stage, listName);
        // A list with no current delegate gives a null item, which showsIn rejects.
        return list && showsIn(stage, list->property("currentItem").value<QQuickItem*>(), listName);
    };
}

// The focus ring shown under `under`.
QQuickItem* shownRing(QQuickItem* under) {
    // Hidden items and all under them are skipped, so a ring that is not drawn never counts.
    if (!under || !under->isVisible()) {
        return nullptr;
    }
    // Matched by class-name prefix because a QML component's class name carries a generated suffix
    // after its type name.
    if (QString(under->metaObject()->className()).startsWith("FocusRing")) {
        return under;
    }
    for (QQuickItem* child : under->childItems()) {
        if (QQuickItem* found = shownRing(child)) {
            return found;
        }
    }
    return nullptr;
}

// The ring of the row the keys act on in `listName` is drawn whole: the
// middle of each of its four sides shows in the ring's colour, over
// whatever neighbours it reaches into.
std::function<bool(Stage&)> currentRingDrawnWhole(const char* listName) {
    return [listName](Stage& stage) {
        QQuickItem* list = item(stage, listName);
        QQuickItem* ring = shownRing(list ? list->property("currentItem").value<QQuickItem*>() : nullptr);
        if (!ring) {
            ADD_FAILURE() << "the current row shows no ring";
            return false;
        }
        AppHarness::drain();
        const QImage image = windowOf(stage).grabWindow();
        const QRectF at = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        // Samples sit half the ring's width in from each edge, the middle of its stroke: with a
        // 2-point ring, 1 point in.
        const double inset = Theme::shared().focusRingWidth() / 2;
        const QColor want = Theme::shared().focusRing();
        const std::vector<QPointF> sides = {{at.center().x(), at.top() + inset},
                                            {at.center().x(), at.bottom() - inset},
                                            {at.left() + inset, at.center().y()},
                                            {at.right() - inset, at.center().y()}};
        bool whole = true;
        for (const QPointF& side : sides) {
            // grabWindow gives device pixels, so scene points are scaled: on a 2x screen, point
            // (100, 50) reads pixel (200, 100).
            const QPoint pixel = (side * image.devicePixelRatio()).toPoint();
            const QColor got = image.pixelColor(pixel);
            // Alpha is ignored and the three channel gaps are summed; up to 60 allows antialiasing
            // (20 off in each channel passes), while a neighbour painted over the stroke fails.
            // Every side is checked and reported, not only the first bad one.
            const int off = std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                            std::abs(got.blue() - want.blue());
            if (off > 60) {
                ADD_FAILURE() << "the ring's side at " << side.x() << "," << side.y() << " shows "
                              << got.name().toStdString() << ", not " << want.name().toStdString();
                whole = false;
            }
        }
        return whole;
    };
}

// Whether the focus is on the filter button itself is left to the step's reach name; this checks
// that the menu is closed and the focused item shows its ring.
bool filterMenuClosedWithTheRingOnItsButton(Stage& stage) {
    return !rootOf(stage)->findChild<QObject*>("filterMenuPopup")->property("visible").toBool() &&
           windowOf(stage).activeFocusItem()->property("visualFocus").toBool();
}

// The filter menu is open, the entry in force current and highlighted.
bool filterMenuOnTheCheckedEntry(Stage& stage) {
    // The popup is looked up by name in the view's objects and polled for opened, since it opens
    // after the key; a negative checked index fails the check.
    auto* menu = rootOf(stage)->findChild<QObject*>("filterMenuPopup");
    const int checked = windowModel(stage).checkedFilterIndex();
    if (!AppHarness::waitFor([&] { return menu->property("opened").toBool(); }) || checked < 0) {
        return false;
    }
    QQuickItem* entry = nullptr;
    // itemAt is called by name on the QML menu to get the delegate of the checked entry.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, checked));
    return menu->property("currentIndex").toInt() == checked && entry &&
           entry->property("highlighted").toBool();
}

// The dashboard's scroll offset, and the most it takes.
QQuickItem* dashboardPage(Stage& stage) {
    // The scroll view's contentItem is the flickable that holds contentY and contentHeight; null
    // when there is no scroll view.
    QQuickItem* scroll = item(stage, "dashboardScroll");
    return scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
}
double dashboardOffset(Stage& stage) {
    return dashboardPage(stage)->property("contentY").toReal();
}
double dashboardMostOffset(Stage& stage) {
    QQuickItem* page = dashboardPage(stage);
    // The offset can run from 0 to content height minus view height: content 900 tall in a
    // 600-point view gives 300, and content shorter than the view gives 0.
    return std::max(0.0, page->property("contentHeight").toReal() - page->height());
}

// The History day detail's row the keys act on.
int currentDayRow(Stage& stage) {
    // The day detail list's current index, which is the row the keys act on.
    return item(stage, "dayDetail")->property("currentIndex").toInt();
}

DashboardViewModel* dashboardModel(Stage& stage) {
    return rootOf(stage)->findChild<DashboardViewModel*>();
}

// The Trends day whose tooltip shows, or -1.
int trendKeyDay(Stage& stage) {
    // -1 when the tooltip is hidden, so "none" never matches day 0.
    const QVariantMap tip = dashboardModel(stage)->trendTooltip();
    return tip.value("visible").toBool() ? tip.value("dayIndex").toInt() : -1;
}

bool heatmapBubbleShows(Stage& stage) {
    return dashboardModel(stage)->heatmapBubble().value("visible").toBool();
}

bool rangeChosen(Stage& stage, int index) {
    // An index past the buttons yields an empty map, read as not selected.
    auto* dashboard = rootOf(stage)->findChild<DashboardViewModel*>();
    return dashboard && dashboard->rangeButtons().value(index).toMap().value("selected").toBool();
}

// The main window, short enough that its tab scrolls, opened on `tab`.
std::unique_ptr<Stage> shortMainWindow(int tab, const std::function<void(StateStage&)>& then = {},
                                       QSize size = {1320, 640}) {
    // The view is resized after it loads and drained before `then` runs, so the setup sees the
    // short layout; the default 1320 by 640 makes a tab taller than the window scroll.
    return mainWindow(tab, [then, size](StateStage& s) {
        s.view->resize(size);
        AppHarness::drain();
        if (then) {
            then(s);
        }
    });
}

// The first event row under `under` that shows, as the row holding its hover state.
QQuickItem* firstEventRow(QQuickItem* under) {
    // An item counts as an event row when an EventPopoverState is its direct child; a hidden item
    // is no match but its children are still searched.
    if (under->isVisible() && under->findChild<EventPopoverState*>(QString(), Qt::FindDirectChildrenOnly)) {
        return under;
    }
    for (QQuickItem* child : under->childItems()) {
        if (QQuickItem* found = firstEventRow(child)) {
            return found;
        }
    }
    return nullptr;
}

// The pointer comes to rest on `row` (an event row), as a hover does.
bool pointerRestsOn(QQuickItem* row) {
    auto* state = row ? row->findChild<EventPopoverState*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!state) {
        return false;
    }
    // The hover handler is called directly instead of moving the mouse; showingDetails may turn
    // true only after a while, so it is polled.
    state->rowHoverChanged(true);
    return AppHarness::waitFor([&] { return state->showingDetails(); });
}

// The event row whose details show under `under`.
QQuickItem* rowShowingDetails(QQuickItem* under) {
    // The row must also carry the eventDetails popup, so a row flagged without it is passed over.
    if (under->property("showingDetails").toBool() && under->findChild<QObject*>("eventDetails")) {
        return under;
    }
    for (QQuickItem* child : under->childItems()) {
        if (QQuickItem* found = rowShowingDetails(child)) {
            return found;
        }
    }
    return nullptr;
}

// The open popover sits at its row: beside it, under it or above it.
bool popoverAtItsRow(Stage& stage) {
    QQuickItem* row = rowShowingDetails(windowOf(stage).contentItem());
    auto* popup = row ? row->findChild<QObject*>("eventDetails") : nullptr;
    auto* drawn = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!drawn) {
        return false;
    }
    const QRectF at = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    const QRectF shown = drawn->mapRectToScene(QRectF(0, 0, drawn->width(), drawn->height()))
                             .adjusted(-20, -20, 20, 20); // the popover's padding and gap
    // The popover's drawn rectangle, grown by 20 points on each side, must overlap the row
    // vertically; a row at 300–330 with the popover drawn at 340–500 is near. The horizontal
    // position is not checked.
    const bool near = shown.bottom() >= at.top() && shown.top() <= at.bottom();
    if (!near) {
        ADD_FAILURE() << "the popover at " << shown.y() << "-" << shown.bottom()
                      << " is away from its row at " << at.y() << "-" << at.bottom();
    }
    return near;
}

// Scrolls the list `listName` as the wheel does, by `by` points.
void scrollList(Stage& stage, const char* listName, double by) {
    QQuickItem* list = item(stage, listName);
    // Flickable bounds: the lowest contentY is originY minus topMargin and the highest is
    // contentHeight plus originY minus height plus bottomMargin. With no margins, origin 0 and
    // content 1000 in a 460-point list, the range is 0–540, so a -2000 scroll from 300 ends at 0.
    const double most = list->property("contentHeight").toReal() + list->property("originY").toReal() -
                        list->height() + list->property("bottomMargin").toReal();
    const double least = list->property("originY").toReal() - list->property("topMargin").toReal();
    const double y = list->property("contentY").toReal() + by;
    list->setProperty("contentY", std::clamp(y, least, most));
    AppHarness::drain();
}

// Keys reused by the rows below; backtab carries Shift, the form Qt gives Shift+Tab in.
const Keystroke tab{Qt::Key_Tab};
const Keystroke left{Qt::Key_Left};
const Keystroke right{Qt::Key_Right};
const Keystroke down{Qt::Key_Down};
const Keystroke up{Qt::Key_Up};
const Keystroke home{Qt::Key_Home};
const Keystroke end{Qt::Key_End};
const Keystroke enter{Qt::Key_Return};
const Keystroke space{Qt::Key_Space};
const Keystroke escape{Qt::Key_Escape};
const Keystroke backtab{Qt::Key_Backtab, Qt::ShiftModifier};
// The keypad Enter key, a different key from Return, so rows can test both.
const Keystroke keypadEnter{Qt::Key_Enter, Qt::KeypadModifier};
Keystroke ctrl(Qt::Key key) {
    return {key, Qt::ControlModifier};
}

// Waits for the dashboard to finish loading before reading the tab index; only for StateStage
// stages, the cast does not check. In the rows 0 is the Dashboard, 1 History and 2 Sessions.
std::function<bool(Stage&)> onTab(int tab) {
    return [tab](Stage& stage) {
        AppHarness::waitFor([&] { return !static_cast<StateStage&>(stage).app->isLoadingDashboard(); });
        return windowModel(stage).tab() == tab;
    };
}

// Names of the update window's buttons pressed, in order.
struct UpdatePresses {
    std::vector<std::string> pressed;
};

std::unique_ptr<Stage> updateOffered(std::shared_ptr<UpdatePresses> presses) {
    // offered puts the window in its offered state; the three callbacks then record a name instead
    // of acting.
    return update([presses](UpdateWindowState& s) {
        offered(s);
        s.setOnInstall([presses] { presses->pressed.push_back("install"); });
        s.setOnDismiss([presses] { presses->pressed.push_back("later"); });
        s.setOnSkip([presses] { presses->pressed.push_back("skip"); });
    });
}

// The windows' actions a row presses, in order.
struct Presses {
    std::vector<std::string> pressed;
};

MenuBarWindowActions recordedWindows(std::shared_ptr<Presses> presses) {
    // The first action records each window id it is asked to open; the second does nothing.
    return {[presses](const std::string& id) { presses->pressed.push_back(id); },
            [] {
            }};
}

// The help window, its buttons' actions recorded instead of done.
std::unique_ptr<Stage> helpWindow(std::shared_ptr<Presses> presses) {
    // Cleared on each build because the record is shared by every row and look; each row's
    // expectations then see only its own presses.
    presses->pressed.clear();
    auto stage = std::make_unique<StateStage>();
    stage->open("qrc:/Tallybrook/menubar/MenuBarHelpView.qml");
    auto* help = stage->view->rootObject()->findChild<MenuBarHelpModel*>();
    EXPECT_TRUE(help);
    help->setWindowActions([presses](AppEnvironment&) { return recordedWindows(presses); });
    help->setCloseAction([presses] { presses->pressed.push_back("close"); });
    return stage;
}

// The popover before onboarding: its lock with Open setup and Quit.
std::unique_ptr<Stage> lockedPopover(std::shared_ptr<Presses> presses) {
    presses->pressed.clear();
    auto stage = std::make_unique<StateStage>(false, false);
    // Onboarding not completed is what makes the popover show its lock.
    stage->settings->setHasCompletedProviderOnboarding(false);
    stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
    auto* popover = stage->view->rootObject()->findChild<MenuBarContentModel*>();
    EXPECT_TRUE(popover);
    popover->setWindowActions([presses](AppEnvironment&) { return recordedWindows(presses); });
    popover->setQuitAction([presses] { presses->pressed.push_back("quit"); });
    return stage;
}

// The whole list is compared in order, so a missing, extra or reordered press fails.
std::function<bool(Stage&)> pressedSoFar(std::shared_ptr<Presses> presses,
                                         std::vector<std::string> expected) {
    return [presses, expected](Stage&) {
        return presses->pressed == expected;
    };
}

std::unique_ptr<Stage> settingsAlert() {
    // The uninstall alert is opened through the model, found by name, activated and made the
    // stage's only window, so the keys go to it. A failed ASSERT here only leaves the setup
    // lambda.
    return settingsTab(SettingsTab::advanced, [](SettingsStage& s) {
        // A fake shell records an uninstall instead of doing it.
        advanced(s).setShell(s.harness.shell);
        advanced(s).askUninstall();
        AppHarness::drain();
        auto* alert = s.root->findChild<QQuickWindow*>("uninstallAlert");
        ASSERT_TRUE(alert);
        alert->requestActivate();
        s.windows = {alert};
    });
}

std::unique_ptr<Stage> catalogueSheet() {
    return settingsTab(SettingsTab::advanced, [](SettingsStage& s) {
        auto& model = advanced(s);
        // The catalogue must have entries before it is opened, or the sheet would have nothing to
        // show.
        AppHarness::waitFor([&] { return !model.catalogEmpty(); });
        model.viewCatalog();
        AppHarness::drain();
        auto* sheet = s.root->findChild<QQuickWindow*>("pricingSheet");
        ASSERT_TRUE(sheet);
        // The sheet's window replaces the settings window as the one the keys go to.
        s.windows = {sheet};
    });
}

// Carry a value from one step's check to the next; a row sets them in its first step before any
// later step reads them.
bool dockIconWas = false;
std::vector<double> switchTops;

double sceneTop(QQuickItem* control) {
    // Drained first so layout changes caused by the last key are in place; -1 when the control is
    // absent.
    AppHarness::drain();
    return control ? control->mapToScene(QPointF(0, 0)).y() : -1;
}

// Whether the window draws a visible text that reads `text`.
bool drawsText(QQuickItem* under, const QString& text) {
    // A hidden item hides all it holds; only Text items count, so a button whose text property
    // reads the same does not match.
    if (!under->isVisible()) {
        return false;
    }
    if (under->property("text").toString() == text && under->inherits("QQuickText")) {
        return true;
    }
    const auto children = under->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](QQuickItem* child) { return drawsText(child, text); });
}

bool namesOpenDashboard(Stage& stage) {
    auto& settings = static_cast<SettingsWindowStage&>(stage);
    // The text searched for is the toolbar's own Open Dashboard tooltip text, so the check does
    // not depend on the language.
    return drawsText(settings.settingsWindow->contentItem(), settings.settingsWindow->toolbar()->dashboardTooltip());
}

std::function<bool(Stage&)> onSettingsTab(SettingsTab tab) {
    return [tab](Stage& stage) {
        return static_cast<SettingsWindowStage&>(stage).settingsWindow->tabSelection()->tab() == tab;
    };
}

bool uninstallAsked(Stage& stage) {
    return advanced(static_cast<SettingsStage&>(stage)).showingUninstallConfirm();
}

const std::vector<KeyboardCase>& cases() {
    // Made once and shared by every case and look; the builders clear them before each window is
    // built.
    static const auto updatePresses = std::make_shared<UpdatePresses>();
    static const auto presses = std::make_shared<Presses>();
    // The Sessions tab by keys: the list, then its first session shown.
    static const Step toSessionList{{}, "sessionList", "sessionList", "Tab reaches the session list", {}};
    // The session's detail loads after the choice, so detailMode is polled until it reads
    // "detail".
    static const Step chooseFirstSession{{down}, nullptr, "sessionList", "Down chooses the first session",
                                         [](Stage& s) {
                                             auto* sessions = rootOf(s)->findChild<SessionsViewModel*>();
                                             return sessions->selectedIndex() == 0 &&
                                                    AppHarness::waitFor(
                                                        [&] { return sessions->detailMode() == "detail"; });
                                         }};
    // The History tab by keys: the day list, then the day's first session
    // expanded with its events loaded.
    static const Step toDayList{
        {}, "dayList", "dayList", "Tab reaches the day list", [](Stage& s) { return dayDetail(s) != nullptr; }};
    // Tab moves from the day list into the day detail and Enter expands its first session; the
    // wait lasts until its events have loaded.
    static const Step expandFirstSession{{tab, enter}, nullptr, "dayDetail", "Enter expands the first session",
                                         [](Stage& s) {
                                             return AppHarness::waitFor(
                                                 [&] { return firstSessionShowsItsEvents(s); });
                                         }};
    // Built once on first use and kept for the test's lifetime, since INSTANTIATE_TEST_SUITE_P and
    // every test index into it.
    static const std::vector<KeyboardCase> table = {
        {"main_window_section_picker",
         [] { return mainWindow(0); },
         {
             {{}, "tabPicker", "tabPicker", "Tab reaches the section picker", onTab(0)},
             {{right}, nullptr, "tabPicker", "Right opens History", onTab(1)},
             {{right}, nullptr, "tabPicker", "Right opens Sessions", onTab(2)},
             {{right}, nullptr, "tabPicker", "Right stops at the last", onTab(2)},
             {{home}, nullptr, "tabPicker", "Home opens Dashboard", onTab(0)},
             {{end}, nullptr, "tabPicker", "End opens Sessions", onTab(2)},
             {{left}, nullptr, "tabPicker", "Left opens History", onTab(1)},
         }},
        {"main_window_tab_shortcuts",
         [] { return mainWindow(0); },
         {
             {{ctrl(Qt::Key_2)}, nullptr, nullptr, "Ctrl+2 opens History", onTab(1)},
             {{ctrl(Qt::Key_3)}, nullptr, nullptr, "Ctrl+3 opens Sessions", onTab(2)},
             {{ctrl(Qt::Key_PageDown)}, nullptr, nullptr, "Ctrl+Page Down wraps to Dashboard", onTab(0)},
             {{ctrl(Qt::Key_PageUp)}, nullptr, nullptr, "Ctrl+Page Up wraps to Sessions", onTab(2)},
             {{ctrl(Qt::Key_1)}, nullptr, nullptr, "Ctrl+1 opens Dashboard", onTab(0)},
         }},
        {"main_window_toolbar_buttons",
         [] { return mainWindow(0); },
         {
             {{}, "reloadButton", "reloadButton", "Tab reaches Reload", {}},
             {{tab}, nullptr, "openSettingsButton", "the next Tab reaches Open Settings", {}},
         }},
        {"sessions_sort_picker",
         [] { return mainWindow(2); },
         {
             {{},
              "sortPicker",
              "sortPicker",
              "Tab reaches the sort picker",
              [](Stage& s) {
                  // The sort starts at its first entry, so the next step can see Right move it to
                  // the second.
                  return rootOf(s)->findChild<SessionsViewModel*>()->sortIndex() == 0;
              }},
             {{right},
              nullptr,
              "sortPicker",
              "Right changes the sort",
              [](Stage& s) {
                  return rootOf(s)->findChild<SessionsViewModel*>()->sortIndex() == 1;
              }},
             {{tab}, nullptr, "sessionList", "Tab goes on to the session list", {}},
         }},
        {"sessions_event_details",
         [] { return mainWindow(2); },
         {
             toSessionList,
             chooseFirstSession,
             {{},
              "timeline",
              "timeline",
              "Tab reaches the session's events, the first one current",
              detailsClosedOnTimelineRow(0)},
             {{down, enter},
              nullptr,
              "timeline",
              "Down and Enter open the second event's details",
              [](Stage& s) {
                  // Row 1 is the second event; its delegate must be the one showing details.
                  return timelineRow(s) == 1 && currentEventShowsDetails(s);
              }},
             {{escape},
              nullptr,
              "timeline",
              "Escape closes them, the focus staying on the row",
              detailsClosedOnTimelineRow(1)},
             {{space}, nullptr, "timeline", "Space opens them again", currentEventShowsDetails},
             {{up},
              nullptr,
              "timeline",
              "Up moves to the first event and closes them",
              detailsClosedOnTimelineRow(0)},
             {{tab, Keystroke{Qt::Key_Backtab, Qt::ShiftModifier}},
              nullptr,
              "timeline",
              "Tab leaves and Shift+Tab comes back to the row",
              [](Stage& s) {
                  // The list keeps its current row while the focus is elsewhere, so coming back
                  // lands on row 0 again.
                  return timelineRow(s) == 0;
              }},
         }},
        {"sessions_one_event_popover_at_a_time",
         [] { return mainWindow(2); },
         {
             toSessionList,
             chooseFirstSession,
             {{}, "timeline", "timeline", "Tab reaches the session's events", {}},
             {{down, enter},
              nullptr,
              "timeline",
              "Down and Return open the second event's details",
              currentEventShowsDetails},
             {{},
              nullptr,
              "timeline",
              "the pointer resting on the first event opens its details and closes the others",
              [](Stage& s) {
                  // The second event's details are open when the pointer rests on the first:
                  // afterwards exactly one popover may be open, and it must be the first row's.
                  QQuickItem* first = firstEventRow(item(s, "timeline"));
                  return pointerRestsOn(first) && openEventDetails(windowOf(s).contentItem()) == 1 &&
                         rowShowingDetails(windowOf(s).contentItem()) == first;
              }},
             {{escape},
              nullptr,
              "timeline",
              "Escape closes it, the focus staying on its row",
              detailsClosedOnTimelineRow(1)},
             {{enter}, nullptr, "timeline", "Return opens the current one's again", currentEventShowsDetails},
             {{escape},
              nullptr,
              "timeline",
              "and Escape closes it",
              detailsClosedOnTimelineRow(1)},
         }},
        {"history_event_popover_follows_its_row",
         [] { return shortMainWindow(1, {}, {1320, 480}); },
         {
             toDayList,
             expandFirstSession,
             {{},
              nullptr,
              "dayDetail",
              "Down to the session's last event and Return open its details, the list scrolled to it",
              [](Stage& s) {
                  // The 480-point window makes the list scroll before the last event is reached.
                  DayDetailModel* detail = dayDetail(s);
                  // Down while the next row is one of the session's events.
                  for (int presses = 0; presses < 40; ++presses) {
                      // The walk stops when no further row takes the keys (focusableRow returns
                      // the same row) or the next row is no event (Return does not activate it);
                      // 40 presses bound the loop.
                      const int next = detail->focusableRow(currentDayRow(s), 1);
                      if (next == currentDayRow(s) ||
                          detail->keyAction(next, Qt::Key_Return) != KeyboardRules::Activate) {
                          break;
                      }
                      press(windowOf(s), down);
                  }
                  // Return on the last event opens its details.
                  press(windowOf(s), enter);
                  QQuickItem* list = item(s, "dayDetail");
                  const double top =
                      list->property("originY").toReal() - list->property("topMargin").toReal();
                  // More than 100 points below the list's top shows the list scrolled to follow
                  // the row.
                  EXPECT_GT(list->property("contentY").toReal() - top, 100);
                  return AppHarness::waitFor([&] { return eventDetailsOpen(s); });
              }},
             {{},
              nullptr,
              "dayDetail",
              "a little scroll moves the popover with its row",
              [](Stage& s) {
                  // 24 points up moves the row while keeping it in sight.
                  scrollList(s, "dayDetail", -24);
                  return eventDetailsOpen(s) && popoverAtItsRow(s);
              }},
             {{},
              nullptr,
              "dayDetail",
              "once the row scrolled out of sight the popover is gone",
              [](Stage& s) {
                  // -2000 is clamped to the list's top, which takes the last event's row out of
                  // sight.
                  scrollList(s, "dayDetail", -2000);
                  return !eventDetailsOpen(s);
              }},
         }},
        {"history_place_kept_across_a_language_switch",
         [] { return mainWindow(1); },
         {
             toDayList,
             {{down},
              nullptr,
              "dayList",
              "Down chooses the day before",
              [](Stage& s) {
                  // dayList()[1] is the entry after the first, the one Down chooses; the detail's
                  // own summary must name that day too, so the detail has reloaded and is not the
                  // previous day's.
                  auto* history = rootOf(s)->findChild<HistoryViewModel*>();
                  return AppHarness::waitFor([&] {
                      return history->selectedDay() == history->dayList()[1].day && dayDetail(s) &&
                             history->dayDetail()->summary.day == history->dayList()[1].day;
                  });
              }},
             expandFirstSession,
             {{},
              nullptr,
              nullptr,
              "a switch to Chinese rebuilds the window on the same day, its session still expanded",
              [](Stage& s) {
                  // Read before the switch, because switchLanguage rebuilds the window and its
                  // models; the new models are looked up afterwards.
                  const std::optional<std::string> day =
                      rootOf(s)->findChild<HistoryViewModel*>()->selectedDay();
                  s.switchLanguage(Language::simplifiedChinese);
                  auto* history = rootOf(s)->findChild<HistoryViewModel*>();
                  return history && windowModel(s).tab() == 1 && history->selectedDay() == day &&
                         AppHarness::waitFor([&] {
                             return history->dayDetail() && history->dayDetail()->summary.day == *day &&
                                    firstSessionExpanded(s);
                         });
              }},
         }},
        {"sessions_place_kept_across_a_language_switch",
         [] { return mainWindow(2); },
         {
             {{Keystroke{Qt::Key_3}, Keystroke{Qt::Key_3}},
              "searchField",
              "searchField",
              "typing in the search field searches",
              [](Stage& s) {
                  // The two typed 3s make "33"; the list is polled until it has reloaded with some
                  // rows but fewer than 50, a filtered list.
                  auto* sessions = rootOf(s)->findChild<SessionsViewModel*>();
                  // The list reloads a moment after the typing, with the few that match.
                  return sessions->search() == "33" && AppHarness::waitFor([&] {
                             const int count = sessions->rows()->property("count").toInt();
                             return !sessions->loadingList() && count > 0 && count < 50;
                         });
              }},
             toSessionList,
             chooseFirstSession,
             {{},
              nullptr,
              nullptr,
              "a switch to Chinese rebuilds the window with the search and the session kept",
              [](Stage& s) {
                  // Kept before the switch so the rebuilt window's selection can be compared with
                  // it.
                  const std::optional<std::string> session =
                      rootOf(s)->findChild<SessionsViewModel*>()->selectedSession();
                  s.switchLanguage(Language::simplifiedChinese);
                  auto* sessions = rootOf(s)->findChild<SessionsViewModel*>();
                  if (!session || !sessions || windowModel(s).tab() != 2) {
                      return false;
                  }
                  // Both the model and the field's own text must keep the search after the
                  // rebuild.
                  EXPECT_EQ(sessions->search(), "33");
                  EXPECT_EQ(item(s, "searchField")->property("text").toString(), "33");
                  EXPECT_EQ(sessions->selectedSession(), session);
                  return AppHarness::waitFor(
                      [&] { return sessions->detailMode() == "detail" && sessions->selectedIndex() >= 0; });
              }},
         }},
        {"history_day_sessions_below_the_fold_take_the_ring",
         [] { return shortMainWindow(1, {}, {1320, 460}); },
         {
             toDayList,
             {{tab},
              nullptr,
              "dayDetail",
              "Tab reaches the day's first session, scrolled into sight with its ring",
              [](Stage& s) {
                  // focusableRow(-1, 1) searches forward from before row 0, giving the first row
                  // that takes the keys; the 460-point window puts it below the fold before Tab.
                  DayDetailModel* detail = dayDetail(s);
                  return detail &&
                         item(s, "dayDetail")->property("currentIndex").toInt() ==
                             detail->focusableRow(-1, 1) &&
                         currentRowShowsIn("dayDetail")(s) && currentRingDrawnWhole("dayDetail")(s);
              }},
             {{down},
              nullptr,
              "dayDetail",
              "the first Down goes on to the second session",
              [](Stage& s) {
                  // The row after the first focusable one, found the same way.
                  DayDetailModel* detail = dayDetail(s);
                  return detail &&
                         item(s, "dayDetail")->property("currentIndex").toInt() ==
                             detail->focusableRow(detail->focusableRow(-1, 1), 1) &&
                         currentRowShowsIn("dayDetail")(s);
              }},
             {{up, enter},
              nullptr,
              "dayDetail",
              "an expanded session's ring shows whole above its events' header",
              [](Stage& s) {
                  // Up goes back to the first session and Enter expands it; its ring must then
                  // draw whole above the rows that appear beneath it.
                  return AppHarness::waitFor([&] { return firstSessionExpanded(s); }) &&
                         currentRingDrawnWhole("dayDetail")(s);
              }},
         }},
        {"sessions_search_cleared_by_the_keys_gives_the_field_back",
         [] { return mainWindow(2); },
         {
             {{Keystroke{Qt::Key_3}},
              "searchField",
              "searchField",
              "typing searches",
              [](Stage& s) {
                  // The typed digit lands in the field and the model's search at once.
                  return rootOf(s)->findChild<SessionsViewModel*>()->search() == "3";
              }},
             {{tab}, nullptr, "clearSearch", "Tab reaches the clear button", {}},
             {{space},
              nullptr,
              "searchField",
              "Space clears the search, the focus back in the field",
              [](Stage& s) {
                  // After Space on the clear button the search is empty and, by the step's reach
                  // name, the focus is back in the field.
                  return rootOf(s)->findChild<SessionsViewModel*>()->search().isEmpty();
              }},
             {{Keystroke{Qt::Key_4}},
              nullptr,
              "searchField",
              "and typing goes there",
              [](Stage& s) {
                  return rootOf(s)->findChild<SessionsViewModel*>()->search() == "4";
              }},
         }},
        {"dashboard_pages_with_the_keys_from_its_toolbar",
         [] { return shortMainWindow(0); },
         {
             {{},
              "reloadButton",
              "reloadButton",
              "Tab reaches Reload",
              [](Stage& s) {
                  // Waits until the page has loaded at the top with more than 200 points to
                  // scroll, so each later step has room to move; the keys act on the page while
                  // Reload holds the focus.
                  return AppHarness::waitFor(
                      [&] { return dashboardOffset(s) == 0 && dashboardMostOffset(s) > 200; });
              }},
             {{Keystroke{Qt::Key_PageDown}},
              nullptr,
              "reloadButton",
              "Page Down pages down",
              [](Stage& s) {
                  // Page Down must move more than 200 points, which is more than a line.
                  return dashboardOffset(s) > 200;
              }},
             {{end},
              nullptr,
              "reloadButton",
              "End goes to the bottom",
              [](Stage& s) {
                  // End lands exactly on the largest offset.
                  return dashboardOffset(s) == dashboardMostOffset(s);
              }},
             {{Keystroke{Qt::Key_PageUp}},
              nullptr,
              "reloadButton",
              "Page Up pages up",
              [](Stage& s) {
                  return dashboardOffset(s) < dashboardMostOffset(s);
              }},
             {{home},
              nullptr,
              "reloadButton",
              "Home goes to the top",
              [](Stage& s) {
                  return dashboardOffset(s) == 0;
              }},
             {{down},
              nullptr,
              "reloadButton",
              "Down moves a line",
              [](Stage& s) {
                  // One line: more than nothing and less than 100 points, well short of a page.
                  return dashboardOffset(s) > 0 && dashboardOffset(s) < 100;
              }},
         }},
        {"history_day_detail_pages_with_the_keys",
         [] { return shortMainWindow(1); },
         {
             toDayList,
             expandFirstSession,
             {{end},
              nullptr,
              "dayDetail",
              "End goes to the day's last row, in sight",
              [](Stage& s) {
                  DayDetailModel* detail = dayDetail(s);
                  // focusableRow(count, -1) searches backward from past the last row, giving the
                  // last row that takes the keys.
                  const int last = detail->focusableRow(detail->rows()->property("count").toInt(), -1);
                  EXPECT_EQ(currentDayRow(s), last);
                  return currentDayRow(s) == last && currentRowShowsIn("dayDetail")(s);
              }},
             {{home},
              nullptr,
              "dayDetail",
              "Home goes to its first row, in sight",
              [](Stage& s) {
                  // Home comes back to the first focusable row.
                  return dayDetail(s)->focusableRow(-1, 1) == currentDayRow(s) &&
                         currentRowShowsIn("dayDetail")(s);
              }},
             {{Keystroke{Qt::Key_PageDown}},
              nullptr,
              "dayDetail",
              "Page Down goes a page of rows on",
              [](Stage& s) {
                  // Page Down must go past the second focusable row, so it moves more than one
                  // row.
                  DayDetailModel* detail = dayDetail(s);
                  return currentDayRow(s) > detail->focusableRow(detail->focusableRow(-1, 1), 1) &&
                         currentRowShowsIn("dayDetail")(s);
              }},
             {{Keystroke{Qt::Key_PageUp}},
              nullptr,
              "dayDetail",
              "Page Up comes back",
              [](Stage& s) {
                  return dayDetail(s)->focusableRow(-1, 1) == currentDayRow(s) &&
                         currentRowShowsIn("dayDetail")(s);
              }},
         }},
        {"dashboard_trend_days_by_the_keys",
         [] { return mainWindow(0); },
         {
             {{},
              "trendDays",
              "trendDays",
              "Tab reaches the chart, its newest day's tooltip showing",
              [](Stage& s) {
                  // The newest day is the last index; more than three days lets Left, Home and
                  // Right land on different days.
                  return trendKeyDay(s) == dashboardModel(s)->trendDayCount() - 1 && trendKeyDay(s) > 2;
              }},
             {{left},
              nullptr,
              "trendDays",
              "Left shows the day before",
              [](Stage& s) {
                  return trendKeyDay(s) == dashboardModel(s)->trendDayCount() - 2;
              }},
             {{home},
              nullptr,
              "trendDays",
              "Home shows the first day",
              [](Stage& s) {
                  return trendKeyDay(s) == 0;
              }},
             {{right},
              nullptr,
              "trendDays",
              "Right the next",
              [](Stage& s) {
                  return trendKeyDay(s) == 1;
              }},
             {{tab},
              nullptr,
              nullptr,
              "leaving the chart hides the tooltip",
              [](Stage& s) {
                  return trendKeyDay(s) == -1;
              }},
         }},
        {"dashboard_heatmap_days_by_the_keys",
         [] { return shortMainWindow(0, {}, {820, 1900}); },
         {
             {{},
              "heatmapGrid",
              "heatmapGrid",
              "Tab reaches the heatmap, its newest day's bubble showing",
              [](Stage& s) {
                  // heatmapKeyCell is the cell the keys act on; it must lie within the scroller's
                  // visible part.
                  return heatmapBubbleShows(s) && showsIn(s, item(s, "heatmapKeyCell"), "heatmapScroller");
              }},
             {{left, left, left}, nullptr, "heatmapGrid", "Left walks back week by week", heatmapBubbleShows},
             {{home},
              nullptr,
              "heatmapGrid",
              "Home goes to the first day, the grid scrolling back to its week",
              [](Stage& s) {
                  // After Home the scroller must sit more than 50 points short of the newest
                  // week's position newestX, so it has scrolled back.
                  return heatmapBubbleShows(s) && showsIn(s, item(s, "heatmapKeyCell"), "heatmapScroller") &&
                         item(s, "heatmapScroller")->property("contentX").toReal() <
                             item(s, "heatmapScroller")->property("newestX").toReal() - 50;
              }},
             {{down}, nullptr, "heatmapGrid", "Down the next day", heatmapBubbleShows},
             {{end},
              nullptr,
              "heatmapGrid",
              "End comes back to the newest day",
              [](Stage& s) {
                  return heatmapBubbleShows(s) && showsIn(s, item(s, "heatmapKeyCell"), "heatmapScroller");
              }},
             {{tab},
              nullptr,
              nullptr,
              "leaving the heatmap hides the bubble",
              [](Stage& s) {
                  return !heatmapBubbleShows(s);
              }},
         }},
        {"dashboard_forecast_card_help_by_the_keys",
         [] { return mainWindow(0); },
         {
             {{},
              "forecastCardHeader",
              "forecastCardHeader",
              "Tab reaches a forecast card's header, which shows its help",
              [](Stage& s) {
                  // The focused header's card data, two parents up, holds the help text; the step
                  // polls until that text is drawn, and an empty help fails.
                  QQuickItem* header = windowOf(s).activeFocusItem();
                  const QString help = header->parentItem()
                                           ->parentItem()
                                           ->property("card")
                                           .toMap()
                                           .value("tooltip")
                                           .toString();
                  return !help.isEmpty() &&
                         AppHarness::waitFor([&] { return drawsText(windowOf(s).contentItem(), help); });
              }},
         }},
        {"history_day_session_and_event",
         [] { return mainWindow(1); },
         {
             {{},
              "dayList",
              "dayList",
              "Tab reaches the day list",
              [](Stage& s) {
                  return dayDetail(s) != nullptr;
              }},
             {{tab},
              nullptr,
              "dayDetail",
              "Tab reaches the day's sessions",
              [](Stage& s) {
                  // Reaching the sessions does not expand the first one.
                  return !firstSessionExpanded(s);
              }},
             {{enter}, nullptr, "dayDetail", "Enter expands the session", firstSessionExpanded},
             {{left},
              nullptr,
              "dayDetail",
              "Left collapses it",
              [](Stage& s) {
                  return !firstSessionExpanded(s);
              }},
             {{right},
              nullptr,
              "dayDetail",
              "Right expands it again",
              [](Stage& s) {
                  // The events load before they can be walked to.
                  return AppHarness::waitFor([&] { return firstSessionShowsItsEvents(s); });
              }},
             {{down, space},
              nullptr,
              "dayDetail",
              "Down and Space open an event's details",
              eventDetailsOpen},
             {{escape},
              nullptr,
              "dayDetail",
              "Escape closes them",
              [](Stage& s) {
                  return !eventDetailsOpen(s);
              }},
             {{space},
              nullptr,
              "dayDetail",
              "Space on a session collapses it",
              [](Stage& s) {
                  // The step's own Space is pressed on the event row where Escape left the keys;
                  // Up then goes back to the session row and this Space collapses it.
                  press(windowOf(s), {Qt::Key_Up});
                  press(windowOf(s), space);
                  return !firstSessionExpanded(s);
              }},
         }},
        {"dashboard_scrolled_to_the_bottom_follows_the_focus",
         [] {
             // Before any Tab the page is scrolled to its bottom, once its content is more than
             // 400 points taller than the view, so the Trends ranges start out of sight; a failed
             // ASSERT only leaves this lambda.
             return shortMainWindow(0, [](StateStage& s) {
                 auto* scroll = s.view->rootObject()->findChild<QQuickItem*>("dashboardScroll");
                 ASSERT_TRUE(scroll);
                 auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
                 ASSERT_TRUE(flickable);
                 AppHarness::waitFor([&] {
                     return flickable->property("contentHeight").toReal() > flickable->height() + 400;
                 });
                 flickable->setProperty("contentY", flickable->property("contentHeight").toReal() - flickable->height());
                 AppHarness::drain();
             });
         },
         {
             {{},
              "trendRange0",
              "trendRange0",
              "Tab up to a Trends range scrolls it into sight",
              focusShowsIn("dashboardScroll")},
             {{tab}, nullptr, "trendRange1", "the next range shows too", focusShowsIn("dashboardScroll")},
             {{space},
              nullptr,
              "trendRange1",
              "Space chooses it, the focus and its ring staying on it",
              [](Stage& s) {
                  // Choosing a range must keep its ring on it in sight.
                  return rangeChosen(s, 1) && focusShowsIn("dashboardScroll")(s);
              }},
             {{tab}, nullptr, "trendRange2", "the next Tab goes on from the chosen range", {}},
             {{enter},
              nullptr,
              "trendRange2",
              "Return chooses it as Space does",
              [](Stage& s) {
                  return rangeChosen(s, 2) && focusShowsIn("dashboardScroll")(s);
              }},
         }},
        {"dashboard_filter_menu_gives_the_focus_back",
         [] { return mainWindow(0); },
         {
             {{}, "filterMenu", "filterMenu", "Tab reaches the provider filter", {}},
             {{space},
              nullptr,
              nullptr,
              "Space opens its menu",
              [](Stage& s) {
                  // The menu opens after the key, so its opened property is polled.
                  return AppHarness::waitFor(
                      [&] { return rootOf(s)->findChild<QObject*>("filterMenuPopup")->property("opened").toBool(); });
              }},
             {{down, enter},
              nullptr,
              "filterMenu",
              "a choice by Return closes it, the focus back on its button with the ring",
              filterMenuClosedWithTheRingOnItsButton},
             {{space, escape},
              nullptr,
              "filterMenu",
              "Escape closes it, the focus back on its button",
              filterMenuClosedWithTheRingOnItsButton},
             {{tab}, nullptr, "tabPicker", "and Tab goes on from there", {}},
         }},
        {"dashboard_filter_menu_opens_on_the_checked_entry",
         [] { return mainWindow(0); },
         {
             {{},
              "filterMenu",
              "filterMenu",
              "Tab reaches the provider filter",
              [](Stage& s) {
                  // The filter starts on its first entry.
                  return windowModel(s).checkedFilterIndex() == 0;
              }},
             {{space},
              nullptr,
              nullptr,
              "Space opens its menu on the checked entry",
              filterMenuOnTheCheckedEntry},
             {{down, enter},
              nullptr,
              "filterMenu",
              "Down and Return choose the next entry",
              [](Stage& s) {
                  // The entry after it is now checked, and the menu is closed with the ring back
                  // on its button.
                  return windowModel(s).checkedFilterIndex() == 1 &&
                         filterMenuClosedWithTheRingOnItsButton(s);
              }},
             {{space}, nullptr, nullptr, "Space opens it again on that entry", filterMenuOnTheCheckedEntry},
             {{up, enter},
              nullptr,
              "filterMenu",
              "Up and Return choose the one before",
              [](Stage& s) {
                  // Back to the first entry.
                  return windowModel(s).checkedFilterIndex() == 0 &&
                         filterMenuClosedWithTheRingOnItsButton(s);
              }},
         }},
        {"sessions_tab_shortcuts_with_event_details_open",
         [] { return mainWindow(2); },
         {
             toSessionList,
             chooseFirstSession,
             {{}, "timeline", "timeline", "Tab reaches the session's events", {}},
             {{enter},
              nullptr,
              "timeline",
              "Enter opens the first event's details",
              currentEventShowsDetails},
             {{ctrl(Qt::Key_2)}, nullptr, nullptr, "Ctrl+2 opens History over them", onTab(1)},
             {{ctrl(Qt::Key_3)}, nullptr, nullptr, "Ctrl+3 comes back to Sessions", onTab(2)},
         }},
        {"history_tab_shortcuts_with_pointer_opened_details",
         [] { return mainWindow(1); },
         {
             toDayList,
             expandFirstSession,
             {{},
              nullptr,
              "dayDetail",
              "the pointer resting on an event opens its details",
              [](Stage& s) {
                  // The first event row is polled for until the expanded session has drawn its
                  // events.
                  QQuickItem* row = nullptr;
                  AppHarness::waitFor([&] { return (row = firstEventRow(item(s, "dayDetail"))) != nullptr; });
                  if (!row) {
                      return false;
                  }
                  // The flag is set on the row's state directly, as a hover would, instead of
                  // going through the hover handler.
                  row->findChild<EventPopoverState*>()->setShowingDetails(true);
                  return AppHarness::waitFor([&] { return eventDetailsOpen(s); });
              }},
             {{ctrl(Qt::Key_PageDown)},
              nullptr,
              nullptr,
              "Ctrl+Page Down opens Sessions over them",
              onTab(2)},
         }},
        {"history_day_detail_follows_the_keys",
         [] { return shortMainWindow(1); },
         {
             toDayList,
             expandFirstSession,
             {{down, down, down, down, down, down, down, down, down, down, down, down},
              nullptr,
              "dayDetail",
              "Down walks its events, the view following the row",
              currentRowShowsIn("dayDetail")},
             {{up, up, up, up, up, up, up, up, up, up, up, up},
              nullptr,
              "dayDetail",
              "Up walks back, the view following",
              currentRowShowsIn("dayDetail")},
             {{down, down, down, down, down, down, down, down, down, down, down, down, backtab, down},
              nullptr,
              "dayList",
              "from a row far down, Shift+Tab and Down choose the next day",
              [](Stage& s) {
                  // The size check keeps the [1] lookup inside the list; the new day must be
                  // chosen, shown in detail mode and have sessions before the next step tabs back.
                  auto* history = rootOf(s)->findChild<HistoryViewModel*>();
                  return history && AppHarness::waitFor([&] {
                             return history->dayList().size() > 1 &&
                                    history->selectedDay() == history->dayList()[1].day &&
                                    history->detailMode() == "detail" && history->detail()->hasSessions();
                         });
              }},
             {{tab},
              nullptr,
              "dayDetail",
              "Tab comes back to the new day's first row, in sight",
              [](Stage& s) {
                  // The new day's detail starts on its first focusable row, not on the row the
                  // previous day was on.
                  DayDetailModel* detail = dayDetail(s);
                  return detail && item(s, "dayDetail")->property("currentIndex").toInt() == detail->focusableRow(-1, 1) &&
                         currentRowShowsIn("dayDetail")(s);
              }},
             {{down},
              nullptr,
              "dayDetail",
              "and Down moves on from it",
              [](Stage& s) {
                  // The next focusable row after that first one.
                  DayDetailModel* detail = dayDetail(s);
                  return detail && item(s, "dayDetail")->property("currentIndex").toInt() ==
                                       detail->focusableRow(detail->focusableRow(-1, 1), 1);
              }},
         }},
        {"onboarding_return_presses_continue",
         [] { return onboarding({}); },
         {
             {{},
              "toolsContinue",
              "toolsContinue",
              "Tab reaches Continue, both tools chosen",
              [](Stage& s) {
                  // Both tools are picked through the model, then drained so the Continue button's
                  // enabled state follows.
                  auto* model = static_cast<SettingsStage&>(s).root->findChild<OnboardingModel*>("onboardingModel");
                  model->setPickedCodex(true);
                  model->setPickedClaude(true);
                  AppHarness::drain();
                  return model->screen() == "tools" && !model->providerContinueDisabled();
              }},
             {{enter},
              nullptr,
              nullptr,
              "Return presses it",
              [](Stage& s) {
                  // Return on Continue moved onboarding to its next screen.
                  auto* model = static_cast<SettingsStage&>(s).root->findChild<OnboardingModel*>("onboardingModel");
                  return model->screen() == "menuBar";
              }},
             {{}, "menuBarContinue", "menuBarContinue", "Tab reaches the next Continue", {}},
             {{keypadEnter},
              nullptr,
              nullptr,
              "keypad Enter presses it",
              [](Stage& s) {
                  // The second Continue completes onboarding, which the harness's store records.
                  return static_cast<SettingsStage&>(s).harness.store->hasCompletedProviderOnboarding();
              }},
         }},
        {"onboarding_tray_page_takes_the_first_tab",
         [] { return onboarding({}); },
         {
             {{},
              "toolsContinue",
              "toolsContinue",
              "Tab reaches Continue, both tools chosen",
              [](Stage& s) {
                  auto* model = static_cast<SettingsStage&>(s).root->findChild<OnboardingModel*>("onboardingModel");
                  model->setPickedCodex(true);
                  model->setPickedClaude(true);
                  AppHarness::drain();
                  return !model->providerContinueDisabled();
              }},
             {{enter}, nullptr, nullptr, "Return goes on to the tray page", [](Stage& s) {
                  return static_cast<SettingsStage&>(s).root->findChild<OnboardingModel*>("onboardingModel")->screen() ==
                         "menuBar";
              }},
             {{tab},
              nullptr,
              "iconCodex",
              "the first Tab reaches its first switch, with the ring",
              [](Stage& s) {
                  // The switch's state when reached is kept for the next step to compare with.
                  dockIconWas = item(s, "iconCodex")->property("checked").toBool();
                  return windowOf(s).activeFocusItem()->property("visualFocus").toBool();
              }},
             {{space}, nullptr, "iconCodex", "Space flips it", [](Stage& s) {
                  return item(s, "iconCodex")->property("checked").toBool() != dockIconWas;
              }},
         }},
        {"settings_toolbar_return_opens_the_dashboard",
         [] { return settingsWindow(SettingsTab::general); },
         {
             {{}, "openDashboardButton", "openDashboardButton", "Tab reaches Open Dashboard", {}},
             {{enter},
              nullptr,
              nullptr,
              "Return opens the dashboard",
              [](Stage& s) {
                  // One press opens the dashboard window and refreshes it exactly once.
                  auto& stage = static_cast<SettingsWindowStage&>(s);
                  AppWindow* dashboard = stage.manager->window("dashboard");
                  return dashboard && dashboard->isVisible() && stage.dashboardRefreshes == 1;
              }},
         }},
        {"popover_escape",
         [] {
             auto stage = std::make_unique<StateStage>();
             stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
             return std::unique_ptr<Stage>(std::move(stage));
         },
         {
             {{escape},
              nullptr,
              nullptr,
              "Escape closes the popover",
              [](Stage& s) {
                  // Escape hides the popover's window.
                  return !windowOf(s).isVisible();
              }},
         }},
        {"help_window_escape",
         [] {
             auto stage = std::make_unique<StateStage>();
             stage->open("qrc:/Tallybrook/menubar/MenuBarHelpView.qml");
             auto* help = stage->view->rootObject()->findChild<MenuBarHelpModel*>();
             EXPECT_TRUE(help);
             QQuickView* view = stage->view.get();
             // The close action hides the view, so Escape's effect shows as the window going
             // invisible.
             help->setCloseAction([view] { view->hide(); });
             return std::unique_ptr<Stage>(std::move(stage));
         },
         {
             {{escape},
              nullptr,
              nullptr,
              "Escape closes the help window",
              [](Stage& s) {
                  return !windowOf(s).isVisible();
              }},
         }},
        {"uninstall_alert_escape",
         settingsAlert,
         {
             {{}, "alertCancel", "alertCancel", "Tab reaches Cancel", uninstallAsked},
             {{escape},
              nullptr,
              nullptr,
              "Escape cancels",
              [](Stage& s) {
                  return !uninstallAsked(s);
              }},
         }},
        {"uninstall_alert_return_is_cancel",
         settingsAlert,
         {
             {{enter},
              nullptr,
              nullptr,
              "Return with no button focused presses the default Cancel",
              [](Stage& s) {
                  // With no button focused, Return must cancel and not uninstall.
                  return !uninstallAsked(s);
              }},
         }},
        {"uninstall_alert_return_presses_the_focused_button",
         settingsAlert,
         {
             {{}, "alertCancel", "alertCancel", "Tab reaches Cancel", uninstallAsked},
             {{tab}, nullptr, "alertUninstall", "the next Tab reaches Uninstall", uninstallAsked},
             {{enter},
              nullptr,
              nullptr,
              "Return presses Uninstall, the focused button",
              [](Stage& s) {
                  // The fake shell's trace holds a performUninstall entry only when the uninstall
                  // ran.
                  const auto& trace = *static_cast<SettingsStage&>(s).harness.trace;
                  return !uninstallAsked(s) &&
                         std::find(trace.begin(), trace.end(), "performUninstall") != trace.end();
              }},
         }},
        {"help_window_return_presses_the_focused_button",
         [] { return helpWindow(presses); },
         {
             {{}, "recheckButton", "recheckButton", "Tab reaches Re-check", {}},
             {{enter},
              nullptr,
              "recheckButton",
              "Return re-checks, the window staying open",
              [](Stage& s) {
                  // Re-check shows its result in the window and asks for no window action or
                  // close.
                  return item(s, "recheckResult")->isVisible() && presses->pressed.empty();
              }},
             {{tab}, nullptr, "helpDashboardButton", "the next Tab reaches Open Dashboard", {}},
             {{keypadEnter},
              nullptr,
              nullptr,
              "keypad Enter opens the dashboard",
              pressedSoFar(presses, {"dashboard"})},
             {{}, "gotItButton", "gotItButton", "Tab reaches Got it", {}},
             {{enter},
              nullptr,
              nullptr,
              "Return closes the window",
              pressedSoFar(presses, {"dashboard", "close"})},
         }},
        {"help_window_return_without_focus_is_got_it",
         [] { return helpWindow(presses); },
         {
             {{enter},
              nullptr,
              nullptr,
              "Return presses the default Got it",
              pressedSoFar(presses, {"close"})},
         }},
        {"popover_lock_return_presses_the_focused_button",
         [] { return lockedPopover(presses); },
         {
             {{enter},
              nullptr,
              nullptr,
              "Return with no button focused opens setup",
              pressedSoFar(presses, {"onboarding"})},
             {{}, "lockQuitButton", "lockQuitButton", "Tab reaches Quit", {}},
             {{enter},
              nullptr,
              nullptr,
              "Return presses Quit",
              pressedSoFar(presses, {"onboarding", "quit"})},
         }},
        {"catalogue_sheet_escape",
         catalogueSheet,
         {
             {{},
              nullptr,
              nullptr,
              "the sheet's window carries the sheet's title, not its button's",
              [](Stage& s) {
                  // The title must be the catalogue's own title text, not empty and not ending in
                  // an ellipsis, as the button that opens the sheet might.
                  const QString title = windowOf(s).title();
                  return title == advanced(static_cast<SettingsStage&>(s))
                                      .catalogModel()
                                      .texts()
                                      .value("title")
                                      .toString() &&
                         !title.isEmpty() && !title.endsWith(QChar(0x2026));
              }},
             {{escape},
              nullptr,
              nullptr,
              "Escape closes the sheet",
              [](Stage& s) {
                  return !advanced(static_cast<SettingsStage&>(s)).showingPricingSheet();
              }},
         }},
        {"catalogue_sheet_return",
         catalogueSheet,
         {
             {{enter},
              nullptr,
              nullptr,
              "Return presses Done",
              [](Stage& s) {
                  return !advanced(static_cast<SettingsStage&>(s)).showingPricingSheet();
              }},
         }},
        {"settings_toolbar_tab_order",
         [] { return settingsWindow(SettingsTab::general); },
         {
             {{tab},
              nullptr,
              "settingsTabs",
              "the first Tab reaches the tab switch",
              onSettingsTab(SettingsTab::general)},
             {{right}, nullptr, "settingsTabs", "Right opens Advanced", onSettingsTab(SettingsTab::advanced)},
             {{left}, nullptr, "settingsTabs", "Left opens General", onSettingsTab(SettingsTab::general)},
             {{tab},
              nullptr,
              "openDashboardButton",
              "the next Tab reaches Open Dashboard, which its tooltip names",
              namesOpenDashboard},
             {{tab},
              nullptr,
              "launchAtLogin",
              "the next Tab goes into the tab, at its first control",
              [](Stage& s) {
                  // With the focus on the tab's first control, the toolbar tooltip is no longer
                  // drawn.
                  return !namesOpenDashboard(s);
              }},
             {{Keystroke{Qt::Key_Backtab, Qt::ShiftModifier}},
              nullptr,
              "openDashboardButton",
              "Shift+Tab goes back to Open Dashboard",
              {}},
             {{Keystroke{Qt::Key_Backtab, Qt::ShiftModifier}, Keystroke{Qt::Key_Backtab, Qt::ShiftModifier}},
              nullptr,
              "trackClaude",
              "Shift+Tab from the tab switch goes round to the tab's last control",
              {}},
             {{tab}, nullptr, "settingsTabs", "and Tab from there comes back to the tab switch", {}},
         }},
        {"settings_toolbar_open_dashboard",
         [] { return settingsWindow(SettingsTab::advanced); },
         {
             {{}, "openDashboardButton", "openDashboardButton", "Tab reaches Open Dashboard", {}},
             {{space},
              nullptr,
              nullptr,
              "Space opens the dashboard",
              [](Stage& s) {
                  auto& stage = static_cast<SettingsWindowStage&>(s);
                  AppWindow* dashboard = stage.manager->window("dashboard");
                  return dashboard && dashboard->isVisible() && stage.dashboardRefreshes == 1;
              }},
         }},
        {"settings_general_switch",
         [] { return settingsTab(SettingsTab::general); },
         {
             {{},
              "showDockIcon",
              "showDockIcon",
              "Tab reaches Show in taskbar",
              [](Stage& s) {
                  // Only records the state; the next step checks that Space flipped it.
                  dockIconWas = item(s, "showDockIcon")->property("checked").toBool();
                  return true;
              }},
             {{space},
              nullptr,
              "showDockIcon",
              "Space flips it",
              [](Stage& s) {
                  return item(s, "showDockIcon")->property("checked").toBool() != dockIconWas;
              }},
         }},
        {"settings_tool_switches_keep_their_places",
         [] { return settingsTab(SettingsTab::general); },
         {
             {{},
              "trackCodex",
              "trackCodex",
              "Tab reaches the Codex switch",
              [](Stage& s) {
                  // The other switch's top is recorded before any flip, to check that nothing
                  // moves when Codex is turned off or on.
                  switchTops.clear();
                  switchTops.push_back(sceneTop(item(s, "trackClaude")));
                  return item(s, "trackCodex")->property("checked").toBool();
              }},
             {{space},
              nullptr,
              "trackCodex",
              "Space turns Codex off, the switches staying where they were",
              [](Stage& s) {
                  return !item(s, "trackCodex")->property("checked").toBool() &&
                         sceneTop(item(s, "trackClaude")) == switchTops.front();
              }},
             {{space},
              nullptr,
              "trackCodex",
              "and on again, nothing moving",
              [](Stage& s) {
                  return item(s, "trackCodex")->property("checked").toBool() &&
                         sceneTop(item(s, "trackClaude")) == switchTops.front();
              }},
         }},
        {"update_window_escape_is_later",
         [] {
             // Cleared before each build, since the record is shared across rows and looks.
             updatePresses->pressed.clear();
             return updateOffered(updatePresses);
         },
         {
             {{escape},
              nullptr,
              nullptr,
              "Escape presses Remind Me Later",
              [](Stage&) {
                  // Escape must press Remind Me Later and nothing else.
                  return updatePresses->pressed == std::vector<std::string>{"later"};
              }},
         }},
        {"update_window_return_installs",
         [] {
             updatePresses->pressed.clear();
             return updateOffered(updatePresses);
         },
         {
             {{enter},
              nullptr,
              nullptr,
              "Return with no button focused presses the default Install",
              [](Stage&) {
                  // With no button focused, Return presses Install only.
                  return updatePresses->pressed == std::vector<std::string>{"install"};
              }},
         }},
        {"update_window_return_presses_the_focused_button",
         [] {
             updatePresses->pressed.clear();
             return updateOffered(updatePresses);
         },
         {
             {{}, "button-skip", "button-skip", "Tab reaches Skip", {}},
             {{enter},
              nullptr,
              nullptr,
              "Return presses Skip, the focused button",
              [](Stage&) {
                  // With Skip focused, Return presses Skip only.
                  return updatePresses->pressed == std::vector<std::string>{"skip"};
              }},
         }},
    };
    return table;
}

void drive(const KeyboardCase& row, Stage& stage, const QString& picturePrefix);

class KeyboardPaths : public ::testing::TestWithParam<std::size_t> {
protected:
    // Resets the language and theme scheme after every case, also when an assertion left the looks
    // loop early.
    void TearDown() override {
        freshLanguage() = Language::english;
        ActiveLanguage::set(Language::english);
        Theme::shared().setPortalScheme(std::nullopt);
    }
};

// One language and appearance a case is run in; the name goes into the pictures' file names.
struct Look {
    Language language;
    bool dark;
    const char* name;
};

TEST_P(KeyboardPaths, KeysReachTheControlAndDoWhatItsMousePathDoes) {
    const KeyboardCase& row = cases()[GetParam()];
    // With a folder for pictures, every step is also drawn in both languages
    // and appearances, the focus indicator in view (tests/e2e/focus-screenshots.sh).
    const char* folder = std::getenv("TB_SCREENSHOT_DIR");
    // An empty variable counts as unset, so only the English light look runs.
    const bool pictures = folder && *folder;
    std::vector<Look> looks = {{Language::english, false, "en-light"}};
    if (pictures) {
        looks.push_back({Language::english, true, "en-dark"});
        looks.push_back({Language::simplifiedChinese, false, "zh-light"});
        looks.push_back({Language::simplifiedChinese, true, "zh-dark"});
    }
    for (const Look& look : looks) {
        // The appearance and language are set before the stage is built, so the window loads in
        // them.
        setAppearance(look.dark);
        // Each window is loaded fresh in the language, as a launch in it would.
        freshLanguage() = look.language;
        std::unique_ptr<Stage> stage = row.show();
        ASSERT_TRUE(stage && !stage->windows.empty()) << row.name;
        // Pictures are named folder/focus-case-look-N.png; an empty prefix turns them off.
        drive(row, *stage, pictures ? QString("%1/focus-%2-%3").arg(folder, row.name, look.name) : QString());
        // The stage is destroyed before the language goes back to English, so the next look builds
        // its windows anew.
        stage.reset();
        freshLanguage() = Language::english;
        ActiveLanguage::set(Language::english);
    }
}

void drive(const KeyboardCase& row, Stage& stage, const QString& picturePrefix) {
    QQuickWindow& window = windowOf(stage);
    // The window is activated and polled until active, so the key events reach it.
    window.requestActivate();
    AppHarness::waitFor([&] { return window.isActive(); });
    int number = 0;
    for (const Step& step : row.steps) {
        SCOPED_TRACE(std::string(row.name) + ": " + step.what);
        // The control shows once its view has loaded.
        if (const char* target = step.tabTo ? step.tabTo : step.reach) {
            AppHarness::waitFor([&] {
                QQuickItem* control = item(stage, target);
                return control && control->isVisible();
            });
        }
        if (step.tabTo) {
            // Tab stops once the focus is in the named control or after 60 presses; in the second
            // case the reach check reports where the focus is.
            for (int presses = 0; presses < 60 && focusedName(window) != step.tabTo; ++presses) {
                press(window, tab);
            }
        }
        for (const Keystroke& stroke : step.keys) {
            press(window, stroke);
        }
        if (step.reach) {
            EXPECT_EQ(focusedName(window), step.reach)
                << "the focus is on "
                << (window.activeFocusItem() ? ContrastAudit::describe(*window.activeFocusItem())
                                             : "nothing");
        }
        if (!picturePrefix.isEmpty() && window.isVisible()) {
            // Pictures are numbered by step and taken only while the window shows, so a step that
            // closed it gets none.
            window.grabWindow().save(QString("%1-%2.png").arg(picturePrefix).arg(++number));
        }
        if (step.did) {
            // The check runs after the picture, so keys it presses or scrolling it does are not in
            // the picture.
            EXPECT_TRUE(step.did(stage));
        }
    }
}

// One test per case, named by the case's name and indexed into the same table.
INSTANTIATE_TEST_SUITE_P(Windows, KeyboardPaths, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

} // namespace
} // namespace tb::test
