// Every window driven by the keyboard alone, as a user without a mouse does:
// Tab reaches the control, and the keys then do what its mouse path does
// (tabs switch, the sort changes, a day's session expands and an event's
// details open, Escape dismisses the popover and every dialog).

#include "features/dashboard/DashboardViewModel.h"
#include "features/history/DayDetailModel.h"
#include "features/history/HistoryViewModel.h"
#include "features/sessions/EventPopoverState.h"
#include "features/menubar/MenuBarHelpModel.h"
#include "features/sessions/SessionsViewModel.h"
#include "features/shared/ContrastAudit.h"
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

struct Keystroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// One step of a row: press `keys` (or, with `tabTo`, Tab until the focus
// reaches that control), then the focus is in `reach` (when named) and
// `did` holds.
struct Step {
    std::vector<Keystroke> keys;
    const char* tabTo = nullptr;
    const char* reach = nullptr;
    const char* what = "";
    std::function<bool(Stage&)> did;
};

struct KeyboardCase {
    const char* name;
    std::function<std::unique_ptr<Stage>()> show;
    std::vector<Step> steps;
};

QQuickWindow& windowOf(Stage& stage) {
    return *stage.windows.front();
}

// The named control the keyboard focus is in (the focused item or one of
// its ancestors), or "" when it is in none.
std::string focusedName(QQuickWindow& window) {
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty() && item != window.contentItem()) {
            return item->objectName().toStdString();
        }
    }
    return {};
}

void press(QQuickWindow& window, const Keystroke& stroke) {
    QTest::keyClick(&window, stroke.key, stroke.modifiers);
    AppHarness::drain();
}

MainWindowModel& windowModel(Stage& stage) {
    return *static_cast<StateStage&>(stage).mainWindow();
}

// The view's root object, whose QML objects are its children.
QObject* rootOf(Stage& stage) {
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

QQuickItem* item(Stage& stage, const char* name) {
    if (QQuickItem* found = drawnItem(windowOf(stage).contentItem(), QString::fromUtf8(name))) {
        return found;
    }
    return rootOf(stage)->findChild<QQuickItem*>(name);
}

// The History tab's day detail, once the chosen day has loaded.
DayDetailModel* dayDetail(Stage& stage) {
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
    const auto* state = detail->sessionState(detail->detail()->sessions.front().sessionId);
    return state && state->expanded;
}

// Whether an event row shows its details popover (rows are built by the
// list, outside the view's object tree: they are found among its items).
bool showsEventDetails(QQuickItem* item) {
    if (item->property("showingDetails").toBool()) {
        auto* popup = item->findChild<QObject*>("eventDetails");
        return popup && popup->property("visible").toBool();
    }
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), showsEventDetails);
}

bool eventDetailsOpen(Stage& stage) {
    return showsEventDetails(windowOf(stage).contentItem());
}

// The row of the chosen session's event timeline the keys act on.
int timelineRow(Stage& stage) {
    QQuickItem* timeline = item(stage, "timeline");
    return timeline ? timeline->property("currentIndex").toInt() : -2;
}

// The current timeline row shows its details, and no other row does.
bool currentEventShowsDetails(Stage& stage) {
    QQuickItem* timeline = item(stage, "timeline");
    if (!timeline) {
        return false;
    }
    auto* current = timeline->property("currentItem").value<QQuickItem*>();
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
    const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    const QRectF at = inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height()));
    const bool inside = shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at);
    if (!inside) {
        ADD_FAILURE() << ContrastAudit::describe(*inner) << " at " << at.y() << "-" << at.bottom()
                      << " is out of the view's " << shown.y() << "-" << shown.bottom();
    }
    return inside;
}

// The focused control is in sight in `viewName`, with its ring.
std::function<bool(Stage&)> focusShowsIn(const char* viewName) {
    return [viewName](Stage& stage) {
        QQuickItem* focused = windowOf(stage).activeFocusItem();
        return showsIn(stage, focused, viewName) && focused->property("visualFocus").toBool();
    };
}

// The row the keys act on in the list `listName` is in sight.
std::function<bool(Stage&)> currentRowShowsIn(const char* listName) {
    return [listName](Stage& stage) {
        QQuickItem* list = item(stage, listName);
        return list && showsIn(stage, list->property("currentItem").value<QQuickItem*>(), listName);
    };
}

bool filterMenuClosedWithTheRingOnItsButton(Stage& stage) {
    return !rootOf(stage)->findChild<QObject*>("filterMenuPopup")->property("visible").toBool() &&
           windowOf(stage).activeFocusItem()->property("visualFocus").toBool();
}

bool rangeChosen(Stage& stage, int index) {
    auto* dashboard = rootOf(stage)->findChild<DashboardViewModel*>();
    return dashboard && dashboard->rangeButtons().value(index).toMap().value("selected").toBool();
}

// The main window, short enough that its tab scrolls, opened on `tab`.
std::unique_ptr<Stage> shortMainWindow(int tab, const std::function<void(StateStage&)>& then = {}) {
    return mainWindow(tab, [then](StateStage& s) {
        s.view->resize(1320, 640);
        AppHarness::drain();
        if (then) {
            then(s);
        }
    });
}

// The first event row under `under` that shows, as the row holding its hover state.
QQuickItem* firstEventRow(QQuickItem* under) {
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
const Keystroke keypadEnter{Qt::Key_Enter, Qt::KeypadModifier};
Keystroke ctrl(Qt::Key key) {
    return {key, Qt::ControlModifier};
}

std::function<bool(Stage&)> onTab(int tab) {
    return [tab](Stage& stage) {
        AppHarness::waitFor([&] { return !static_cast<StateStage&>(stage).app->isLoadingDashboard(); });
        return windowModel(stage).tab() == tab;
    };
}

struct UpdatePresses {
    std::vector<std::string> pressed;
};

std::unique_ptr<Stage> updateOffered(std::shared_ptr<UpdatePresses> presses) {
    return update([presses](UpdateWindowState& s) {
        offered(s);
        s.setOnInstall([presses] { presses->pressed.push_back("install"); });
        s.setOnDismiss([presses] { presses->pressed.push_back("later"); });
        s.setOnSkip([presses] { presses->pressed.push_back("skip"); });
    });
}

std::unique_ptr<Stage> settingsAlert() {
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
        AppHarness::waitFor([&] { return !model.catalogEmpty(); });
        model.viewCatalog();
        AppHarness::drain();
        auto* sheet = s.root->findChild<QQuickWindow*>("pricingSheet");
        ASSERT_TRUE(sheet);
        s.windows = {sheet};
    });
}

bool dockIconWas = false;

// Whether the window draws a visible text that reads `text`.
bool drawsText(QQuickItem* under, const QString& text) {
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
    static const auto updatePresses = std::make_shared<UpdatePresses>();
    // The Sessions tab by keys: the list, then its first session shown.
    static const Step toSessionList{{}, "sessionList", "sessionList", "Tab reaches the session list", {}};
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
    static const Step expandFirstSession{{tab, enter}, nullptr, "dayDetail", "Enter expands the first session",
                                         [](Stage& s) {
                                             return AppHarness::waitFor([&] {
                                                 return firstSessionExpanded(s) &&
                                                        dayDetail(s)->focusableRow(0, 1) > 0;
                                             });
                                         }};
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
              [](Stage& s) {
                  return timelineRow(s) == 0 && !eventDetailsOpen(s);
              }},
             {{down, enter},
              nullptr,
              "timeline",
              "Down and Enter open the second event's details",
              [](Stage& s) {
                  return timelineRow(s) == 1 && currentEventShowsDetails(s);
              }},
             {{escape},
              nullptr,
              "timeline",
              "Escape closes them, the focus staying on the row",
              [](Stage& s) {
                  return timelineRow(s) == 1 && !eventDetailsOpen(s);
              }},
             {{space}, nullptr, "timeline", "Space opens them again", currentEventShowsDetails},
             {{up},
              nullptr,
              "timeline",
              "Up moves to the first event and closes them",
              [](Stage& s) {
                  return timelineRow(s) == 0 && !eventDetailsOpen(s);
              }},
             {{tab, Keystroke{Qt::Key_Backtab, Qt::ShiftModifier}},
              nullptr,
              "timeline",
              "Tab leaves and Shift+Tab comes back to the row",
              [](Stage& s) {
                  return timelineRow(s) == 0;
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
                  return AppHarness::waitFor([&] {
                      DayDetailModel* detail = dayDetail(s);
                      return firstSessionExpanded(s) && detail->focusableRow(0, 1) > 0;
                  });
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
                  press(windowOf(s), {Qt::Key_Up});
                  press(windowOf(s), space);
                  return !firstSessionExpanded(s);
              }},
         }},
        {"dashboard_scrolled_to_the_bottom_follows_the_focus",
         [] {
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
             {{}, "trendRange0", "trendRange0", "Tab up to a Trends range scrolls it into sight",
              focusShowsIn("dashboardScroll")},
             {{tab}, nullptr, "trendRange1", "the next range shows too", focusShowsIn("dashboardScroll")},
             {{space},
              nullptr,
              "trendRange1",
              "Space chooses it, the focus and its ring staying on it",
              [](Stage& s) {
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
        {"sessions_tab_shortcuts_with_event_details_open",
         [] { return mainWindow(2); },
         {
             toSessionList,
             chooseFirstSession,
             {{}, "timeline", "timeline", "Tab reaches the session's events", {}},
             {{enter}, nullptr, "timeline", "Enter opens the first event's details", currentEventShowsDetails},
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
                  QQuickItem* row = nullptr;
                  AppHarness::waitFor([&] { return (row = firstEventRow(item(s, "dayDetail"))) != nullptr; });
                  if (!row) {
                      return false;
                  }
                  row->findChild<EventPopoverState*>()->setShowingDetails(true);
                  return AppHarness::waitFor([&] { return eventDetailsOpen(s); });
              }},
             {{ctrl(Qt::Key_PageDown)}, nullptr, nullptr, "Ctrl+Page Down opens Sessions over them", onTab(2)},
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
                  DayDetailModel* detail = dayDetail(s);
                  return detail && item(s, "dayDetail")->property("currentIndex").toInt() == detail->focusableRow(-1, 1) &&
                         currentRowShowsIn("dayDetail")(s);
              }},
             {{down},
              nullptr,
              "dayDetail",
              "and Down moves on from it",
              [](Stage& s) {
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
                  auto* model = static_cast<SettingsStage&>(s).root->findChild<OnboardingModel*>("onboardingModel");
                  return model->screen() == "menuBar";
              }},
             {{}, "menuBarContinue", "menuBarContinue", "Tab reaches the next Continue", {}},
             {{keypadEnter},
              nullptr,
              nullptr,
              "keypad Enter presses it",
              [](Stage& s) {
                  return static_cast<SettingsStage&>(s).harness.store->hasCompletedProviderOnboarding();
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
             {{}, "alertUninstall", "alertUninstall", "Tab reaches Uninstall", uninstallAsked},
             {{enter},
              nullptr,
              nullptr,
              "Return cancels, even on Uninstall",
              [](Stage& s) {
                  const auto& trace = *static_cast<SettingsStage&>(s).harness.trace;
                  return !uninstallAsked(s) &&
                         std::find(trace.begin(), trace.end(), "performUninstall") == trace.end();
              }},
         }},
        {"catalogue_sheet_escape",
         catalogueSheet,
         {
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
             {{tab}, nullptr, "settingsTabs", "the first Tab reaches the tab switch", onSettingsTab(SettingsTab::general)},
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
        {"update_window_escape_is_later",
         [] {
             updatePresses->pressed.clear();
             return updateOffered(updatePresses);
         },
         {
             {{escape},
              nullptr,
              nullptr,
              "Escape presses Remind Me Later",
              [](Stage&) {
                  return updatePresses->pressed == std::vector<std::string>{"later"};
              }},
         }},
        {"update_window_return_installs",
         [] {
             updatePresses->pressed.clear();
             return updateOffered(updatePresses);
         },
         {
             {{}, "button-skip", "button-skip", "Tab reaches Skip", {}},
             {{enter},
              nullptr,
              nullptr,
              "Return presses the default Install",
              [](Stage&) {
                  return updatePresses->pressed == std::vector<std::string>{"install"};
              }},
         }},
    };
    return table;
}

void drive(const KeyboardCase& row, Stage& stage, const QString& picturePrefix);

class KeyboardPaths : public ::testing::TestWithParam<std::size_t> {
protected:
    void TearDown() override {
        freshLanguage() = Language::english;
        ActiveLanguage::set(Language::english);
        Theme::shared().setPortalScheme(std::nullopt);
    }
};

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
    const bool pictures = folder && *folder;
    std::vector<Look> looks = {{Language::english, false, "en-light"}};
    if (pictures) {
        looks.push_back({Language::english, true, "en-dark"});
        looks.push_back({Language::simplifiedChinese, false, "zh-light"});
        looks.push_back({Language::simplifiedChinese, true, "zh-dark"});
    }
    for (const Look& look : looks) {
        setAppearance(look.dark);
        // Each window is loaded fresh in the language, as a launch in it would.
        freshLanguage() = look.language;
        std::unique_ptr<Stage> stage = row.show();
        ASSERT_TRUE(stage && !stage->windows.empty()) << row.name;
        drive(row, *stage, pictures ? QString("%1/focus-%2-%3").arg(folder, row.name, look.name) : QString());
        stage.reset();
        freshLanguage() = Language::english;
        ActiveLanguage::set(Language::english);
    }
}

void drive(const KeyboardCase& row, Stage& stage, const QString& picturePrefix) {
    QQuickWindow& window = windowOf(stage);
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
            window.grabWindow().save(QString("%1-%2.png").arg(picturePrefix).arg(++number));
        }
        if (step.did) {
            EXPECT_TRUE(step.did(stage));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, KeyboardPaths, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

} // namespace
} // namespace tb::test
