/*
 * Runs the Sessions view model against the real application state and database. SetUp onboards a
 * harness, writes one session log, scans it into the database, then starts the model on a fake
 * clock and waits for its first list load. search() sets the text, moves the fake clock past the
 * debounce, and waits until the model stops loading. The table test runs its cases in order on one
 * model. The log test checks that recorded events keep only the length of the search text.
 */
#include "app/AppTestSupport.h"
#include "core/importer/claude/ClaudeLogWriter.h"
#include "features/sessions/BrowsingTestSupport.h"
#include "features/sessions/SessionsViewModel.h"

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// The Sessions view model over the real application state and a real
// database holding one Claude session whose project is "Überblick".
class SessionsSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.onboard();
        std::string line =
            assistantLine("m1", "2025-06-14T10:00:00.000Z",
                          {.input = 10, .output = 5, .cacheRead = 0, .cacheCreation = 0}, "claude-s1");
        const std::string from = "projects/alpha";
        // The helper's line names the "projects/alpha" folder. Swapping that segment gives the
        // stored project a non-ASCII name, so the searches can test case folding of an umlaut.
        line.replace(line.find(from), from.size(), "projects/Überblick");
        writeFile(harness.home / ".claude/projects/uber/s1.jsonl", line);
        auto& app = harness.make();
        // The model's first load reads the database, so the scan must have settled before the
        // model starts.
        app.runScan(std::nullopt, std::nullopt, "manual", nullptr);
        ASSERT_TRUE(harness.scanSettled());
        model = std::make_unique<SessionsViewModel>();
        model->setEnvironment(&app);
        model->setClock(clock);
        model->start();
        ASSERT_TRUE(AppHarness::waitFor([&] { return !model->loadingList(); }));
    }
    void TearDown() override {
        // The model is destroyed first. Advancing the clock afterwards runs any reload still
        // waiting on the fake clock, and that reload finds no model.
        model.reset();
        clock.advance(1s);
    }
    // Types the text and waits for the newest load to settle.
    void search(const QString& text) {
        model->setSearch(text);
        // 200ms is the wait the view model keeps after a search change before it reloads, so this
        // advance fires the newest reload.
        clock.advance(200ms);
        ASSERT_TRUE(AppHarness::waitFor([&] { return !model->loadingList(); }));
    }

    BrowsingFormatScope scope;
    AppHarness harness;
    FakeServiceClock clock;
    std::unique_ptr<SessionsViewModel> model;
};

TEST_F(SessionsSearchTest, SearchCases) {
    struct Case {
        const char* name;
        QString text;
        std::size_t rows;
        bool error;
    };
    // The cases share one model and run in this order. The last case therefore also checks that a
    // successful search clears the error left by the oversized paste.
    const Case cases[] = {
        {"capital umlaut", "Über", 1, false},
        {"small umlaut", "über", 1, false},
        {"spaces only list everything", "   ", 1, false},
        {"no match", "nothing-like-this", 0, false},
        {"a 60,000-character paste", QString(60'000, 'x'), 0, true},
        {"a success after it clears the error", "ÜBERBLICK", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        search(c.text);
        EXPECT_EQ(model->rowList().size(), c.rows);
        EXPECT_EQ(model->listErrorMessage().has_value(), c.error);
        if (c.error) {
            EXPECT_EQ(model->sidebarState(), SessionsViewModel::SidebarState::error);
            EXPECT_FALSE(model->listError().isEmpty());
        }
    }
}

TEST_F(SessionsSearchTest, TheLogHoldsTheSearchLengthNeverTheText) {
    search("Überblick-secret");
    // The length counts UTF-16 units. "Ü" is one unit, so the text gives 16, not the 17 bytes it
    // takes in UTF-8.
    EXPECT_EQ(harness.last("query.sessions.list.start")->field("search_length"), "16");
    // Every event's message and every field's text form are scanned, so the typed word may appear
    // under no key at all.
    for (const auto& event : harness.events) {
        EXPECT_EQ(event.message.value_or("").find("secret"), std::string::npos);
        for (const auto& [key, value] : event.fields) {
            EXPECT_EQ(value.textForm().find("secret"), std::string::npos) << event.event << " " << key;
        }
    }
}

} // namespace
} // namespace tb::test
