/*
 * Tests the Sessions view model alone, against FakeUsageQueries and a FakeServiceClock. The fake
 * records each list call (queries.sessions) and each detail call (queries.sessionDetails) with its
 * arguments and a reply. The test resolves or fails that reply by hand, and settle() delivers it.
 * The clock drives the search wait. The fixture builds a model in its constructor, and makeModel
 * replaces it, which the race tables do for each case. Those tables replay steps against recorded
 * call indices and then check which reply the model applied.
 */
#include "features/sessions/SessionsViewModel.h"

#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/FakeUsageQueries.h"

#include <memory>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// The value of 2 lets the formatted cell be checked as "$2.00", and the title "Title <id>" ties a
// shown row back to its id.
SessionRow row(const std::string& id) {
    SessionRow row;
    row.sessionId = id;
    row.title = "Title " + id;
    row.totalValueUSD = 2;
    row.eventCount = 4;
    return row;
}

// The header is row(id), so shownSession reads the id back from whichever detail the model shows.
SessionDetail detailOf(const std::string& id) {
    SessionDetail detail;
    detail.header = row(id);
    return detail;
}

class SessionsViewModelTest : public ::testing::Test {
protected:
    SessionsViewModelTest() { makeModel(); }
    // The teardown drops the model, then advances the clock so a waiting reload fires with no
    // model. It then fails the fake's outstanding calls and settles before the fakes are
    // destroyed.
    ~SessionsViewModelTest() override {
        model.reset();
        clock.advance(1s);
        queries.failAll();
        settle();
    }
    void makeModel() {
        model = std::make_unique<SessionsViewModel>();
        model->setQueries(&queries);
        model->setClock(clock);
    }
    // Resolves the newest recorded list call, the one start() issued, and settles so the sidebar
    // shows the given rows.
    void startWithRows(std::vector<SessionRow> rows) {
        model->start();
        queries.sessions.back().reply.resolve(std::move(rows));
        settle();
    }
    // "none" marks that no detail is shown; the detail race cases compare against it.
    std::string shownSession() const {
        return model->sessionDetail() ? model->sessionDetail()->header.sessionId : "none";
    }
    std::vector<std::string> listedIds() const {
        std::vector<std::string> ids;
        for (const auto& r : model->rowList()) {
            ids.push_back(r.sessionId);
        }
        return ids;
    }

    BrowsingFormatScope scope;
    FakeServiceClock clock;
    FakeUsageQueries queries;
    std::unique_ptr<SessionsViewModel> model;
};

TEST_F(SessionsViewModelTest, ANewViewLoadsAtOnceMostRecentFirstAndSelectsNothing) {
    model->start();
    ASSERT_EQ(queries.sessions.size(), 1u);
    EXPECT_EQ(queries.sessions[0].args.sort, SessionSort::recent);
    EXPECT_EQ(queries.sessions[0].args.search, "");
    EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::loading);
    queries.sessions[0].reply.resolve({row("a"), row("b")});
    settle();
    EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::list);
    EXPECT_EQ(model->selection(), "");
    EXPECT_EQ(model->detailState(), SessionsViewModel::DetailState::placeholder);
    EXPECT_TRUE(queries.sessionDetails.empty());
    EXPECT_EQ(model->rows()->rowAt(0)["title"].toString(), "Title a");
    EXPECT_EQ(model->rows()->rowAt(0)["value"].toString(), "$2.00");
}

TEST_F(SessionsViewModelTest, ASearchChangeLoadsTwoHundredMillisecondsLaterWithTheTextThen) {
    startWithRows({row("a")});
    model->setSearch("a");
    EXPECT_TRUE(model->showsClearButton());
    // At 199ms the first keystroke's wait has not ended, so only the start-up load exists.
    clock.advance(199ms);
    EXPECT_EQ(queries.sessions.size(), 1u);
    model->setSearch("ab");
    // Typing "ab" does not restart the first wait. One more millisecond makes 200ms since "a", and
    // call 1 is issued.
    clock.advance(1ms);
    ASSERT_EQ(queries.sessions.size(), 2u);
    // The first keystroke's reload reads the text current when its wait ends.
    EXPECT_EQ(queries.sessions[1].args.search, "ab");
    // The second keystroke's own wait ends 200ms after "ab", which is 199ms after call 1, and it
    // issues call 2 with the same text.
    clock.advance(199ms);
    ASSERT_EQ(queries.sessions.size(), 3u);
    EXPECT_EQ(queries.sessions[2].args.search, "ab");

    // A sort change reloads at once.
    model->setSortIndex(1);
    // Sort index 1 maps to SessionSort::value, and call 3 is recorded with no clock advance.
    ASSERT_EQ(queries.sessions.size(), 4u);
    EXPECT_EQ(queries.sessions[3].args.sort, SessionSort::value);

    // Clearing goes through the same wait as typing: call 4 carries the empty text once 200ms have
    // passed.
    model->clearSearch();
    EXPECT_FALSE(model->showsClearButton());
    clock.advance(200ms);
    ASSERT_EQ(queries.sessions.size(), 5u);
    EXPECT_EQ(queries.sessions[4].args.search, "");
}

TEST_F(SessionsViewModelTest, AnEmptyListDoesNotFlashNoMatchingSessionsWhileTheNewestLoadRuns) {
    model->start();
    // Issues call 1 at once, so call 0 is already stale when its empty reply arrives.
    model->setSortIndex(2);
    // The first reply lands while the newer one still runs: the sidebar keeps
    // its spinner instead of saying nothing matches.
    queries.sessions[0].reply.resolve({});
    settle();
    EXPECT_TRUE(model->loadingList());
    EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::loading);
    queries.sessions[1].reply.resolve({row("t")});
    settle();
    EXPECT_FALSE(model->loadingList());
    EXPECT_EQ(listedIds(), std::vector<std::string>{"t"});
}

// One step of a list race. arg is the sort index for sort, the text for search, and the recorded
// call index for resolve and fail. wait ignores arg and advances the clock by the 200ms debounce.
struct ListStep {
    enum class Op { sort, search, wait, resolve, fail } op;
    std::string arg;
};

// The expected state after all steps: the listed ids, whether a list load still counts as running,
// and the list error text, where "" means none.
struct ListRaceCase {
    const char* name;
    std::vector<ListStep> steps;
    std::vector<std::string> listed;
    bool loading;
    std::string error;
};

TEST_F(SessionsViewModelTest, OnlyTheNewestListLoadWithTheCurrentSearchAndSortIsApplied) {
    using Op = ListStep::Op;
    // Replies name their rows after the call's index, "r<index>".
    const ListRaceCase cases[] = {
        {"replies in reverse order",
         {{Op::sort, "1"}, {Op::resolve, "1"}, {Op::resolve, "0"}},
         {"r1"},
         false,
         ""},
        {"the older reply first",
         {{Op::sort, "1"}, {Op::resolve, "0"}, {Op::resolve, "1"}},
         {"r1"},
         false,
         ""},
        {"sort changed mid-load, back to the first sort",
         {{Op::sort, "1"}, {Op::sort, "0"}, {Op::resolve, "0"}, {Op::resolve, "1"}},
         {},
         true,
         ""},
        {"a failure then a success",
         {{Op::fail, "0"}, {Op::sort, "1"}, {Op::resolve, "1"}},
         {"r1"},
         false,
         ""},
        {"a stale failure after the newest success",
         {{Op::sort, "1"}, {Op::resolve, "1"}, {Op::fail, "0"}},
         {"r1"},
         false,
         ""},
        {"the newest load fails",
         {{Op::sort, "1"}, {Op::fail, "1"}, {Op::resolve, "0"}},
         {},
         false,
         "database is locked"},
        {"a search typed while a sort load runs",
         {{Op::sort, "1"}, {Op::search, "x"}, {Op::resolve, "1"}, {Op::wait, ""}, {Op::resolve, "2"}},
         {"r2"},
         false,
         ""},
        {"the sort load returns after a search reload started",
         {{Op::search, "x"}, {Op::wait, ""}, {Op::sort, "2"}, {Op::resolve, "2"}, {Op::resolve, "1"}},
         {"r2"},
         false,
         ""},
    };
    // Worked case "sort changed mid-load, back to the first sort": start issues call 0, sort 1
    // issues call 1, and sort 0 issues call 2. Replies to calls 0 and 1 are both stale, so nothing
    // is listed and loading stays true. The search matches nothing yet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        // Firing any wait left by the previous model and failing its pending calls, before
        // clearing the record, makes this case's start() record call 0.
        clock.advance(1s);
        queries.failAll();
        queries.sessions.clear();
        model->start();
        for (const auto& step : c.steps) {
            switch (step.op) {
            case Op::sort:
                model->setSortIndex(std::stoi(step.arg));
                break;
            case Op::search:
                model->setSearch(QString::fromStdString(step.arg));
                break;
            case Op::wait:
                clock.advance(200ms);
                break;
            case Op::resolve:
                // The reply's only row is named "r" plus the call index, so the listed id shows
                // which call's reply was applied.
                queries.sessions.at(std::stoul(step.arg)).reply.resolve({row("r" + step.arg)});
                break;
            case Op::fail:
                queries.sessions.at(std::stoul(step.arg)).reply.fail("database is locked");
                break;
            }
            // Settling after every step delivers each reply before the next step runs, so the step
            // order is the delivery order.
            settle();
        }
        EXPECT_EQ(listedIds(), c.listed);
        EXPECT_EQ(model->loadingList(), c.loading);
        EXPECT_EQ(model->listError().toStdString(), c.error);
    }
}

// One step of a detail race. arg is the session id for select and the call index for resolve and
// fail. For list, arg is the only row of the new list. loadingAfter is the expected
// loadingDetail() after this step settles.
struct DetailStep {
    enum class Op { select, resolve, fail, list } op;
    std::string arg;
    bool loadingAfter;
};

// shown is the header id of the displayed detail, or "none". error is the detail error text, where
// "" means none.
struct DetailRaceCase {
    const char* name;
    std::vector<DetailStep> steps;
    std::string shown;
    std::string error;
    SessionsViewModel::DetailState state;
};

TEST_F(SessionsViewModelTest, OnlyTheNewestDetailLoadIsApplied) {
    using Op = DetailStep::Op;
    using State = SessionsViewModel::DetailState;
    const DetailRaceCase cases[] = {
        {"replies in reverse order",
         {{Op::select, "a", true},
          {Op::select, "b", true},
          {Op::resolve, "1", false},
          {Op::resolve, "0", false}},
         "b",
         "",
         State::detail},
        {"the older reply first keeps the spinner",
         {{Op::select, "a", true},
          {Op::select, "b", true},
          {Op::resolve, "0", true},
          {Op::resolve, "1", false}},
         "b",
         "",
         State::detail},
        {"a failure shows in the detail column until a success",
         {{Op::select, "a", true},
          {Op::fail, "0", false},
          {Op::select, "b", true},
          {Op::resolve, "1", false}},
         "b",
         "",
         State::detail},
        {"the newest load fails",
         {{Op::select, "a", true},
          {Op::resolve, "0", false},
          {Op::select, "b", true},
          {Op::fail, "1", false}},
         "a",
         "database is locked",
         State::error},
        {"selection cleared mid-load",
         {{Op::select, "a", true}, {Op::select, "", false}, {Op::resolve, "0", false}},
         "none",
         "",
         State::placeholder},
        {"a search that drops the selection mid-load",
         {{Op::select, "a", true}, {Op::list, "b", false}, {Op::resolve, "0", false}},
         "none",
         "",
         State::placeholder},
        {"a session gone from the database",
         {{Op::select, "gone", true}, {Op::resolve, "0", false}},
         "none",
         "",
         State::placeholder},
    };
    // Worked case "the newest load fails": a's detail loads and shows. Selecting b issues call 1,
    // and its failure leaves a's detail in place while the state turns to error with the message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        clock.advance(1s);
        queries.failAll();
        queries.sessions.clear();
        queries.sessionDetails.clear();
        // Each case starts from a listed a, b and gone, so any of them can be selected.
        startWithRows({row("a"), row("b"), row("gone")});
        for (const auto& step : c.steps) {
            switch (step.op) {
            case Op::select:
                model->select(QString::fromStdString(step.arg));
                break;
            case Op::resolve: {
                auto& call = queries.sessionDetails.at(std::stoul(step.arg));
                // A call for "gone" resolves to no detail, as for a session missing from the
                // database; the model then falls back to the placeholder.
                call.reply.resolve(call.args == "gone" ? std::nullopt : std::optional(detailOf(call.args)));
                break;
            }
            case Op::fail:
                queries.sessionDetails.at(std::stoul(step.arg)).reply.fail("database is locked");
                break;
            case Op::list:
                // Flipping the sort reloads the list at once, with no search wait. Its reply lists
                // only step.arg, which drops a selection of any other id.
                model->setSortIndex(model->sortIndex() == 0 ? 1 : 0);
                queries.sessions.back().reply.resolve({row(step.arg)});
                break;
            }
            settle();
            EXPECT_EQ(model->loadingDetail(), step.loadingAfter);
        }
        EXPECT_EQ(shownSession(), c.shown);
        EXPECT_EQ(model->detailError().toStdString(), c.error);
        EXPECT_EQ(model->detailState(), c.state);
        // Detail races never change the sidebar, which stays on the list throughout.
        EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::list);
    }
}

TEST_F(SessionsViewModelTest, AStillListedSelectionKeepsItsDetailWithoutReloading) {
    startWithRows({row("a"), row("b")});
    model->select("a");
    queries.sessionDetails[0].reply.resolve(detailOf("a"));
    settle();
    model->setSearch("a");
    // The advance lets the search reload issue list call 1, whose reply still holds the selected
    // row.
    clock.advance(200ms);
    queries.sessions[1].reply.resolve({row("a")});
    settle();
    EXPECT_EQ(model->selection(), "a");
    EXPECT_EQ(shownSession(), "a");
    // A single detail call shows that the still-listed selection was not fetched again.
    EXPECT_EQ(queries.sessionDetails.size(), 1u);
}

TEST_F(SessionsViewModelTest, AListFailureShowsInTheSidebarUntilAListLoadSucceeds) {
    startWithRows({row("a")});
    model->setSortIndex(1);
    queries.sessions[1].reply.fail("unable to open database file");
    settle();
    EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::error);
    // After the failure the earlier rows stay listed under the error state.
    EXPECT_EQ(listedIds(), std::vector<std::string>{"a"});
    model->setSortIndex(2);
    queries.sessions[2].reply.resolve({row("b")});
    settle();
    EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::list);
    EXPECT_EQ(model->listError(), "");
}

TEST_F(SessionsViewModelTest, TheSortLabelsInBothLanguages) {
    // The three labels follow the sort indices 0 to 2 used by setSortIndex.
    EXPECT_EQ(model->sortLabels(), QStringList({"Most recent", "Highest value", "Most tokens"}));
    EXPECT_EQ(model->searchPlaceholder(), "Search title, agent, or model");
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(model->sortLabels(), QStringList({"最近", "金额最高", "Token 最多"}));
    EXPECT_EQ(model->emptyText(), "没有匹配的会话");
    EXPECT_EQ(model->placeholderText(), "选择一个会话以查看其事件");
}

TEST_F(SessionsViewModelTest, AWaitingReloadOfADeadViewDoesNothing) {
    startWithRows({row("a")});
    model->setSearch("x");
    model.reset();
    // The reload's wait ends after the model is gone, and no list call is recorded.
    clock.advance(200ms);
    EXPECT_EQ(queries.sessions.size(), 1u);
}

} // namespace
} // namespace tb::test
