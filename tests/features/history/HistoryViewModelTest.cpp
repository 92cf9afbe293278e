/*
 * Drives HistoryViewModel through FakeUsageQueries. The fake records each day-list, day-detail and
 * events call with its arguments and holds its reply until the test resolves or fails it, with
 * settle() called before checking. The tests cover picking the newest listed day, moving the
 * selection by keys and clicks, applying only the newest detail load, list errors, reselecting
 * when the list changes, and expanding a session into events. Indices into days, dayDetails and
 * events count calls in the order they were made.
 */
#include "features/history/HistoryViewModel.h"

#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/FakeUsageQueries.h"

#include <memory>

namespace tb::test {
namespace {

DaySummary summary(const std::string& day, int dayOfMonth) {
    DaySummary summary;
    summary.day = day;
    summary.date = utc(2025, 6, dayOfMonth);
    summary.valueUSD = 1.5;
    summary.tokens = 12'345;
    summary.eventCount = 3;
    summary.sessionCount = 1;
    return summary;
}

// The day of month is read from position 8 of a YYYY-MM-DD key. The detail holds one session whose
// id is s- plus the day.
DayDetail detailOf(const std::string& day) {
    DayDetail detail;
    detail.summary = summary(day, std::stoi(day.substr(8)));
    SessionRow session;
    session.sessionId = "s-" + day;
    session.title = "Session of " + day;
    session.startedAt = day + "T10:00:00.000Z";
    session.totalValueUSD = 1.5;
    detail.sessions.push_back(session);
    return detail;
}

// The id becomes the last digit of the seconds, so event(1) is stamped 10:00:01, and its tokens
// are 100 per id.
SessionDetail::Event event(std::int64_t id) {
    SessionDetail::Event event;
    event.id = id;
    event.timestamp = "2025-06-14T10:00:0" + std::to_string(id) + ".000Z";
    event.provider = "codex";
    event.modelId = "gpt-5";
    event.totalTokens = 100 * id;
    return event;
}

class HistoryViewModelTest : public ::testing::Test {
protected:
    // Queries and clock are wired in before any test calls start.
    HistoryViewModelTest() {
        model = std::make_unique<HistoryViewModel>();
        model->setQueries(&queries);
        model->setClock(clock);
    }
    ~HistoryViewModelTest() override {
        // The model goes first, then every held call is failed and settled, so late replies meet
        // no view and none is left pending in the fake.
        model.reset();
        queries.failAll();
        settle();
    }
    // A started view whose list holds three days, newest first; the newest
    // one's detail load is the first held day call.
    void startWithThreeDays() {
        model->start();
        // at(0) throws if start issued no list call.
        queries.days.at(0).reply.resolve(
            {summary("2025-06-14", 14), summary("2025-06-13", 13), summary("2025-06-12", 12)});
        settle();
    }
    std::string shownDay() const { return model->dayDetail() ? model->dayDetail()->summary.day : "none"; }
    QStringList flatKinds() const {
        QStringList kinds;
        auto* rows = model->detail()->rows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            kinds << rows->data(rows->index(i), RowListModel::KindRole).toString();
        }
        return kinds;
    }

    BrowsingFormatScope scope;
    FakeServiceClock clock;
    FakeUsageQueries queries;
    // Declared after queries, whose address it holds, so it is destroyed before queries.
    std::unique_ptr<HistoryViewModel> model;
};

// Start asks for 365 days of summaries, and until they arrive the sidebar is loading and the
// detail a placeholder. Once listed, row 0, the newest day, is selected and its detail requested.
TEST_F(HistoryViewModelTest, ANewViewListsTheDaysAndLoadsTheNewestOne) {
    EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::empty);
    model->start();
    ASSERT_EQ(queries.days.size(), 1u);
    EXPECT_EQ(queries.days[0].args, 365);
    EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::loading);
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::placeholder);

    queries.days[0].reply.resolve({summary("2025-06-14", 14), summary("2025-06-13", 13)});
    settle();
    EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::list);
    EXPECT_EQ(model->countText(), "2");
    EXPECT_EQ(model->selection(), "2025-06-14");
    EXPECT_EQ(model->selectedIndex(), 0);
    ASSERT_EQ(queries.dayDetails.size(), 1u);
    EXPECT_EQ(queries.dayDetails[0].args, "2025-06-14");
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::loading);

    queries.dayDetails[0].reply.resolve(detailOf("2025-06-14"));
    settle();
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::detail);
    EXPECT_EQ(shownDay(), "2025-06-14");
    // 12,345 tokens show as 12K, and 1.5 USD as $1.50.
    const auto row = model->days()->rowAt(1);
    EXPECT_EQ(row["date"].toString(), "Fr, Jun 13");
    EXPECT_EQ(row["value"].toString(), "$1.50");
    EXPECT_EQ(row["tokens"].toString(), "12K");
    EXPECT_EQ(row["sessions"].toString(), "1");
}

TEST_F(HistoryViewModelTest, NoUsageShowsTheEmptyTextAndLoadsNoDay) {
    model->start();
    queries.days[0].reply.resolve({});
    settle();
    EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::empty);
    EXPECT_EQ(model->emptyText(), "No usage history yet");
    EXPECT_EQ(model->countText(), "0");
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::placeholder);
    // An empty list selects nothing, so no detail call is made.
    EXPECT_TRUE(queries.dayDetails.empty());
}

// The row's range is the session's own start and last update, not its first
// and last event of the shown day.
TEST_F(HistoryViewModelTest, ADaysSessionRowShowsTheSessionsOwnTimeRange) {
    struct Case {
        const char* name;
        std::optional<std::string> ownStart;
        std::optional<std::string> ownUpdate;
        const char* range; // nullptr: no range item
    };
    const std::vector<Case> cases = {
        {"spans days", "2025-06-12T08:00:00.000Z", "2025-06-15T09:30:00.000Z",
         "8:00\u202fAM \u2013 9:30\u202fAM"},
        {"update within a minute", "2025-06-14T08:00:00.000Z", "2025-06-14T08:01:00.000Z", "8:00\u202fAM"},
        {"no own start", std::nullopt, "2025-06-15T09:30:00.000Z", nullptr},
    };
    startWithThreeDays();
    // Case 0 answers the load started by startWithThreeDays. Later cases switch between 13 and 14
    // June so the selection changes and a fresh load is issued each time.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        DayDetail day = detailOf("2025-06-14");
        day.sessions[0].startedAt = "2025-06-14T10:00:00.000Z";
        day.sessions[0].updatedAt = "2025-06-14T11:00:00.000Z";
        day.sessions[0].sessionStartedAt = c.ownStart;
        day.sessions[0].sessionUpdatedAt = c.ownUpdate;
        if (i > 0) {
            model->select(i % 2 ? "2025-06-13" : "2025-06-14");
        }
        queries.dayDetails.back().reply.resolve(day);
        settle();
        const auto row = model->detail()->rows()->rowAt(0);
        // Without its own start the row shows no range even though startedAt is set. An own update
        // within a minute shows only the start.
        EXPECT_EQ(row["hasTimeRange"].toBool(), c.range != nullptr);
        if (c.range) {
            EXPECT_EQ(row["timeRange"].toString(), QString::fromUtf8(c.range));
        }
    }
}

TEST_F(HistoryViewModelTest, ClearingTheSelectionShowsThePlaceholderWithoutAQuery) {
    startWithThreeDays();
    queries.dayDetails[0].reply.resolve(detailOf("2025-06-14"));
    settle();
    model->select("");
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::placeholder);
    EXPECT_EQ(queries.dayDetails.size(), 1u);
}

TEST_F(HistoryViewModelTest, KeysMoveTheSelectionAndLoadItsDay) {
    struct Case {
        const char* name;
        int from; // -1: nothing chosen
        int key;
        int pageRows;
        bool handled;
        int to;
    };
    // Each case first selects from, and keys then move within rows 0 to 2, clamped at both ends. A
    // page of 0 rows still moves one, and with nothing chosen Down and Up both land on row 0.
    const std::vector<Case> cases = {
        {"down", 0, Qt::Key_Down, 1, true, 1},
        {"up at the top stays", 0, Qt::Key_Up, 1, true, 0},
        {"down at the bottom stays", 2, Qt::Key_Down, 1, true, 2},
        {"page down", 0, Qt::Key_PageDown, 2, true, 2},
        {"page up stops at the top", 2, Qt::Key_PageUp, 5, true, 0},
        {"a page of no rows moves one", 1, Qt::Key_PageDown, 0, true, 2},
        {"end", 0, Qt::Key_End, 1, true, 2},
        {"home", 2, Qt::Key_Home, 1, true, 0},
        {"down with nothing chosen", -1, Qt::Key_Down, 1, true, 0},
        {"up with nothing chosen", -1, Qt::Key_Up, 1, true, 0},
        {"end with nothing chosen", -1, Qt::Key_End, 1, true, 2},
        {"another key", 1, Qt::Key_A, 1, false, 1},
    };
    startWithThreeDays();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->selectIndex(c.from);
        // Loads are counted after selectIndex, so only the move's own load is compared.
        const std::size_t loads = queries.dayDetails.size();
        EXPECT_EQ(model->moveSelection(c.key, c.pageRows), c.handled);
        EXPECT_EQ(model->selectedIndex(), c.to);
        // A move to another row loads exactly that row's day and shows loading; staying put loads
        // nothing.
        if (c.to != c.from) {
            ASSERT_EQ(queries.dayDetails.size(), loads + 1);
            EXPECT_EQ(queries.dayDetails.back().args, model->dayList()[c.to].day);
            EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::loading);
        } else {
            EXPECT_EQ(queries.dayDetails.size(), loads);
        }
    }
}

TEST_F(HistoryViewModelTest, CtrlClickOnTheChosenRowClearsItWithoutAQuery) {
    startWithThreeDays();
    model->clickIndex(1, Qt::NoModifier);
    EXPECT_EQ(model->selection(), "2025-06-13");
    queries.dayDetails.back().reply.resolve(detailOf("2025-06-13"));
    settle();
    const std::size_t loads = queries.dayDetails.size();

    model->clickIndex(1, Qt::ControlModifier);
    EXPECT_EQ(model->selectedIndex(), -1);
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::placeholder);
    EXPECT_EQ(queries.dayDetails.size(), loads);

    // Ctrl on a row that is not chosen chooses it; a plain click on the
    // chosen row keeps it.
    model->clickIndex(2, Qt::ControlModifier);
    EXPECT_EQ(model->selection(), "2025-06-12");
    model->clickIndex(2, Qt::NoModifier);
    EXPECT_EQ(model->selection(), "2025-06-12");
    // Of the clicks after the count, only the Ctrl click that chose 12 June made a call.
    EXPECT_EQ(queries.dayDetails.size(), loads + 1);
}

// Each step acts, then the detail column's busy flag must read as given.
struct RaceStep {
    enum class Op { select, resolve, fail } op;
    std::string arg; // a day key ("" clears) or the index of a held day call
    bool loadingAfter;
};

struct RaceCase {
    const char* name;
    std::vector<RaceStep> steps;
    std::string shownDay;
    std::string detailError;
    HistoryViewModel::DetailState state;
};

TEST_F(HistoryViewModelTest, OnlyTheNewestDayLoadIsApplied) {
    using Op = RaceStep::Op;
    using State = HistoryViewModel::DetailState;
    // Call 0 is the 14 June load from startWithThreeDays, 1 the first select and 2 the second. An
    // older call's reply never changes the shown day or error, nor ends the spinner while a newer
    // call is pending. Clearing the selection ends it at once.
    const RaceCase cases[] = {
        {"replies in reverse order",
         {{Op::select, "2025-06-13", true}, {Op::resolve, "1", false}, {Op::resolve, "0", false}},
         "2025-06-13",
         "",
         State::detail},
        {"the older reply first keeps the spinner",
         {{Op::select, "2025-06-13", true}, {Op::resolve, "0", true}, {Op::resolve, "1", false}},
         "2025-06-13",
         "",
         State::detail},
        {"a failure then a success of another day",
         {{Op::fail, "0", false}, {Op::select, "2025-06-13", true}, {Op::resolve, "1", false}},
         "2025-06-13",
         "",
         State::detail},
        {"a stale failure after the newest success",
         {{Op::select, "2025-06-13", true}, {Op::resolve, "1", false}, {Op::fail, "0", false}},
         "2025-06-13",
         "",
         State::detail},
        {"the newest load fails",
         {{Op::select, "2025-06-13", true}, {Op::resolve, "0", true}, {Op::fail, "1", false}},
         "none",
         "database is locked",
         State::error},
        {"selection cleared mid-load",
         {{Op::select, "", false}, {Op::resolve, "0", false}},
         "none",
         "",
         State::placeholder},
        {"three quick picks",
         {{Op::select, "2025-06-13", true},
          {Op::select, "2025-06-12", true},
          {Op::resolve, "2", false},
          {Op::resolve, "1", false},
          {Op::resolve, "0", false}},
         "2025-06-12",
         "",
         State::detail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case. The last case's held calls are failed and the call lists
        // cleared, so indices start at 0 again.
        model = std::make_unique<HistoryViewModel>();
        model->setQueries(&queries);
        queries.failAll();
        queries.days.clear();
        queries.dayDetails.clear();
        startWithThreeDays();
        for (const auto& step : c.steps) {
            switch (step.op) {
            case Op::select:
                model->select(QString::fromStdString(step.arg));
                break;
            case Op::resolve: {
                auto& call = queries.dayDetails.at(std::stoul(step.arg));
                // Each reply carries the detail of the day that call asked for, so shownDay tells
                // which load was applied.
                call.reply.resolve(detailOf(call.args));
                break;
            }
            case Op::fail:
                queries.dayDetails.at(std::stoul(step.arg)).reply.fail("database is locked");
                break;
            }
            settle();
            EXPECT_EQ(model->loadingDetail(), step.loadingAfter) << "after step " << step.arg;
        }
        EXPECT_EQ(shownDay(), c.shownDay);
        EXPECT_EQ(model->detailError().toStdString(), c.detailError);
        EXPECT_EQ(model->detailState(), c.state);
        // A detail failure never takes the list away.
        EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::list);
    }
}

TEST_F(HistoryViewModelTest, AFailedListShowsItsErrorUntilAListLoadSucceeds) {
    model->start();
    // A failed list shows its message and a count of 0, and leaves the detail as a placeholder.
    queries.days[0].reply.fail("unable to open database file");
    settle();
    EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::error);
    EXPECT_EQ(model->listError(), "unable to open database file");
    EXPECT_EQ(model->countText(), "0");
    EXPECT_EQ(model->detailState(), HistoryViewModel::DetailState::placeholder);

    // The same view on screen again loads again; success clears the error.
    model->start();
    // days[1] is the second start's call.
    queries.days[1].reply.resolve({summary("2025-06-14", 14)});
    settle();
    EXPECT_EQ(model->sidebarState(), HistoryViewModel::SidebarState::list);
    EXPECT_EQ(model->listError(), "");
}

TEST_F(HistoryViewModelTest, AListThatDropsTheSelectedDaySelectsTheNewest) {
    startWithThreeDays();
    // Selecting 12 June makes dayDetails[1], whose reply is shown before the list reloads.
    model->select("2025-06-12");
    queries.dayDetails[1].reply.resolve(detailOf("2025-06-12"));
    settle();
    ASSERT_EQ(shownDay(), "2025-06-12");

    // Still listed: nothing reloads.
    model->start();
    queries.days[1].reply.resolve({summary("2025-06-14", 14), summary("2025-06-12", 12)});
    settle();
    EXPECT_EQ(queries.dayDetails.size(), 2u);
    EXPECT_EQ(shownDay(), "2025-06-12");

    // No longer listed: the newest day is selected, the detail cleared and loaded.
    model->start();
    // 15 June replaces the list, and selecting it clears the shown detail until its load,
    // dayDetails[2], returns.
    queries.days[2].reply.resolve({summary("2025-06-15", 15)});
    settle();
    EXPECT_EQ(model->selection(), "2025-06-15");
    EXPECT_EQ(shownDay(), "none");
    ASSERT_EQ(queries.dayDetails.size(), 3u);
    EXPECT_EQ(queries.dayDetails[2].args, "2025-06-15");
}

TEST_F(HistoryViewModelTest, AReplyAfterTheViewIsGoneChangesNothing) {
    startWithThreeDays();
    model.reset();
    // The reply reaches a fake whose view was destroyed; the test passes if settling it completes.
    queries.dayDetails[0].reply.resolve(detailOf("2025-06-14"));
    settle();
    SUCCEED();
}

class ExpandableSessionTest : public HistoryViewModelTest {
protected:
    // Each test starts with 14 June shown, holding the one session row s-2025-06-14.
    void SetUp() override {
        startWithThreeDays();
        queries.dayDetails[0].reply.resolve(detailOf("2025-06-14"));
        settle();
    }
    // Dereferences the state found for that session id, which must exist.
    const DayDetailModel::SessionState& state() const {
        return *model->detail()->sessionState("s-2025-06-14");
    }
};

TEST_F(ExpandableSessionTest, TheFirstExpansionLoadsThatDaysEventsAndLaterOnesReuseThem) {
    auto* detail = model->detail();
    EXPECT_EQ(flatKinds(), QStringList({"session"}));
    EXPECT_FALSE(detail->rows()->rowAt(0)["expanded"].toBool());
    // The first expansion asks for that session's events on the shown day and shows a progress row
    // until they come.
    detail->toggle(0);
    ASSERT_EQ(queries.events.size(), 1u);
    EXPECT_EQ(queries.events[0].args.sessionId, "s-2025-06-14");
    EXPECT_EQ(queries.events[0].args.day, "2025-06-14");
    EXPECT_EQ(flatKinds(), QStringList({"session", "progress"}));

    queries.events[0].reply.resolve({event(1), event(2)});
    settle();
    EXPECT_EQ(flatKinds(), QStringList({"session", "eventHeader", "event", "event"}));
    EXPECT_TRUE(detail->rows()->rowAt(0)["expanded"].toBool());
    // Row 2 is the first event, and event(1)'s 10:00:01 shows with its seconds.
    EXPECT_EQ(detail->rows()->rowAt(2)["time"].toString(), "10:00:01\u202fAM");

    // Collapsing and expanding again reuse the two loaded events, so there is still one events
    // call.
    detail->toggle(0);
    EXPECT_EQ(flatKinds(), QStringList({"session"}));
    detail->toggle(0);
    EXPECT_EQ(flatKinds(), QStringList({"session", "eventHeader", "event", "event"}));
    EXPECT_EQ(queries.events.size(), 1u);
}

TEST_F(ExpandableSessionTest, AnEmptyReplyShowsNoEventsAndQueriesAgainOnTheNextExpansion) {
    auto* detail = model->detail();
    detail->toggle(0);
    queries.events[0].reply.resolve({});
    settle();
    EXPECT_EQ(flatKinds(), QStringList({"session", "empty"}));
    EXPECT_EQ(detail->rows()->rowAt(1)["text"].toString(), "No events");
    // An empty reply leaves nothing to reuse, so the next expansion queries again.
    detail->toggle(0);
    detail->toggle(0);
    EXPECT_EQ(queries.events.size(), 2u);
}

TEST_F(ExpandableSessionTest, ASuccessClearsTheRowsEarlierError) {
    auto* detail = model->detail();
    detail->toggle(0);
    queries.events[0].reply.fail("disk I/O error");
    settle();
    EXPECT_EQ(flatKinds(), QStringList({"session", "error"}));
    EXPECT_EQ(detail->rows()->rowAt(1)["text"].toString(), "disk I/O error");

    // The failed load leaves nothing cached, so re-expanding makes events[1], whose success clears
    // the error.
    detail->toggle(0);
    detail->toggle(0);
    queries.events[1].reply.resolve({event(1)});
    settle();
    EXPECT_FALSE(state().errorMessage());
    EXPECT_EQ(flatKinds(), QStringList({"session", "eventHeader", "event"}));
}

TEST_F(ExpandableSessionTest, OnlyTheRowsNewestLoadApplies) {
    auto* detail = model->detail();
    detail->toggle(0);
    detail->toggle(0); // collapsed while loading; the load goes on
    detail->toggle(0); // expanded again with no events: a second load
    ASSERT_EQ(queries.events.size(), 2u);
    // The newer call resolves first, and the older one's later failure must leave loading, error
    // and the two events unchanged.
    queries.events[1].reply.resolve({event(1), event(2)});
    settle();
    queries.events[0].reply.fail("stale");
    settle();
    EXPECT_FALSE(state().loadingEvents());
    EXPECT_FALSE(state().errorMessage());
    EXPECT_EQ(state().events.size(), 2u);
}

TEST_F(ExpandableSessionTest, AnEventLoadOfAnEarlierDayNeverReachesTheNewDay) {
    model->detail()->toggle(0);
    // The day changes while the events call is held, and its late reply must not expand the new
    // day's only session.
    model->select("2025-06-13");
    queries.dayDetails[1].reply.resolve(detailOf("2025-06-13"));
    settle();
    queries.events[0].reply.resolve({event(1)});
    settle();
    EXPECT_EQ(flatKinds(), QStringList({"session"}));
    EXPECT_EQ(model->detail()->rows()->rowAt(0)["title"].toString(), "Session of 2025-06-13");
}

} // namespace
} // namespace tb::test
