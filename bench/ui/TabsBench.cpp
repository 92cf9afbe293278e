// tb_bench_ui: the History and Sessions tabs over a synthetic database of
// about a million usage events, through the real application state and the
// real QML views in an offscreen window with the software renderer. Prints
// figures (name value unit); never passes or fails.
//   tb_bench_ui --work DIR [--events N] [--seed S]

#include "app/AppEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"
#include "features/FeatureQml.h"
#include "features/history/HistoryViewModel.h"
#include "features/sessions/SessionsViewModel.h"
#include "Figures.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "UiBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <random>
#include <SQLiteCpp/Database.h>
#include <string>

namespace tb::bench {
namespace {

// Titles pick from these with random() % 14, so the modulus must match the array's length.
const char* const words[] = {"refactor", "parser", "importer", "migration", "tests", "dashboard", "pricing",
                             "quota",    "review", "cleanup",  "session",   "fix",   "tray",      "backfill"};

// The day and session that the later measurements open, plus the number of events actually
// written.
struct Corpus {
    std::string busiestDay;
    std::string largestSession;
    std::int64_t events = 0;
};

// Sessions of 1 to 400 events spread over 400 days, one marathon session of
// 20,000 events and a busy day of 8,000 more.
Corpus writeCorpus(const std::filesystem::path& path, std::int64_t targetEvents, unsigned seed) {
    // A fixed seed with the same target gives the same corpus, so runs can be compared.
    std::mt19937_64 random(seed);
    DatabaseManager database(path);
    Corpus corpus;
    corpus.largestSession = "marathon";
    corpus.busiestDay = "2025-03-14";
    database.pool().write([&](SQLite::Database& db) {
        UsageEventRecord::Inserter events(db);
        // Random sessions start up to 400 days and 20 hours before midnight at the start of
        // 2025-06-30.
        const auto base = std::chrono::sys_days(std::chrono::year(2025) / 6 / 30);
        // Formats a UTC time as ISO 8601 with milliseconds. gmtime_r keeps the date independent of
        // the local zone, and the milliseconds come from what floor dropped: for 12:00:00.734 the
        // floor is 12:00:00 and the suffix is 734.
        const auto stamp = [](std::chrono::system_clock::time_point at) {
            const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
            const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char text[96];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          static_cast<int>((at - seconds) / std::chrono::milliseconds(1)));
            return std::string(text);
        };
        // Inserts one session and then count events spacingSeconds apart, each with up to 999 ms
        // of jitter. updatedAt is start plus spacing times count, and every event counts toward
        // corpus.events, so the fixed sessions also count toward the target.
        const auto writeSession = [&](const std::string& id, const std::string& provider,
                                      std::chrono::system_clock::time_point start, int count,
                                      int spacingSeconds) {
            SessionRecord session;
            session.sessionId = id;
            session.rootSessionId = id;
            session.title = std::string(words[random() % 14]) + " " + words[random() % 14] + " " + id;
            session.projectName = std::string("project-") + std::to_string(random() % 40);
            session.cwd = "/home/dev/src/" + *session.projectName;
            session.startedAt = stamp(start);
            session.updatedAt = stamp(start + std::chrono::seconds(spacingSeconds) * count);
            session.lastModelId = provider == "claude" ? "claude-sonnet-4-5" : "gpt-5-codex";
            session.provider = provider;
            session.createdAt = *session.startedAt;
            session.importedAt = *session.startedAt;
            session.insert(db);
            for (int i = 0; i < count; ++i) {
                UsageEventRecord event;
                event.sessionId = id;
                event.timestamp = stamp(start + std::chrono::seconds(spacingSeconds) * i +
                                        std::chrono::milliseconds(random() % 1000));
                event.provider = provider;
                // Every seventh event of a Claude session uses a second model, so days and
                // sessions mix models.
                event.modelId = i % 7 == 0 && provider == "claude" ? "claude-opus-4-1" : *session.lastModelId;
                event.inputTokens = 1'000 + static_cast<std::int64_t>(random() % 50'000);
                event.cachedInputTokens = static_cast<std::int64_t>(random() % 40'000);
                event.outputTokens = 100 + static_cast<std::int64_t>(random() % 4'000);
                event.totalTokens = event.inputTokens + event.outputTokens;
                // Values run from 0 to 0.09999 dollars in steps of 0.00001.
                event.valueUsd = static_cast<double>(random() % 10'000) / 100'000.0;
                events.insert(event);
                ++corpus.events;
            }
        };
        // 20,000 events 9 s apart cover 180,000 s, about 50 hours, starting 2025-06-27. No other
        // session comes near this size, which is why largestSession names it.
        writeSession("marathon", "codex", base - std::chrono::days(3), 20'000, 9);
        // 8,000 events 10 s apart from midnight cover 80,000 s of the 86,400 in a day, so all of
        // them fall on 2025-03-14, the busiestDay.
        writeSession("busy-day", "claude", std::chrono::sys_days(std::chrono::year(2025) / 3 / 14), 8'000,
                     10);
        int index = 0;
        // The last session is written whole, so the total can exceed the target by up to 399. The
        // two fixed sessions are written even when the target is 0 or lower.
        while (corpus.events < targetEvents) {
            const int count = 1 + static_cast<int>(random() % 400);
            const auto start =
                base - std::chrono::days(random() % 400) - std::chrono::minutes(random() % 1'200);
            // Sessions are named s0, s1 and so on, and a coin toss picks each one's provider.
            writeSession("s" + std::to_string(index++), random() % 2 ? "claude" : "codex", start, count, 20);
        }
    });
    return corpus;
}

// The wall time of one query awaited to its end, without a view.
template <class T> double timeQuery(QCoro::Task<T> task) {
    const auto start = Clock::now();
    bool done = false;
    auto run = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
        }
        done = true;
    };
    auto waiting = run(std::move(task));
    waitFor([&] { return done; });
    return millisecondsSince(start);
}

// Every tab view gets the same 1100 by 760 window in the engine's root context.
LoadedView load(QQmlEngine& engine, const QString& url) {
    return loadView(engine, engine.rootContext(), url, {1100, 760});
}

// One frame drawn now (layout, delegates and the software renderer).
double frame(LoadedView& view) {
    const auto start = Clock::now();
    view.window->grabWindow();
    return millisecondsSince(start);
}

// Arguments are read in pairs, unknown keys are skipped and a trailing lone argument is ignored.
// Without --work the usage text goes to stderr with exit status 2.
int run(int argc, char** argv) {
    std::string work;
    std::int64_t targetEvents = 1'000'000;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--work") {
            work = argv[i + 1];
        } else if (key == "--events") {
            targetEvents = std::atoll(argv[i + 1]);
        } else if (key == "--seed") {
            seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        }
    }
    if (work.empty()) {
        std::fprintf(stderr, "usage: tb_bench_ui --work DIR [--events N] [--seed S]\n");
        return 2;
    }
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("TZ", "UTC", 1);
    // Both variables are set before the application object exists.
    QApplication app(argc, argv);

    const std::filesystem::path root = std::filesystem::path(work) / "ui";
    // The corpus is rebuilt from scratch on every run.
    std::filesystem::remove_all(root);
    const auto database = root / "data" / "Tallybrook" / "tallybrook.sqlite";
    auto generated = Clock::now();
    const Corpus corpus = writeCorpus(database, targetEvents, seed);
    printCount("ui_corpus_events", static_cast<std::uint64_t>(corpus.events), "events");
    printFigure("ui_corpus_write", millisecondsSince(generated) / 1000, "s");

    // This environment reaches the state only through its dependencies; the process's own
    // variables are left as they are.
    Environment environment{{"HOME", (root / "home").string()},
                            {"XDG_DATA_HOME", (root / "data").string()},
                            {"XDG_CONFIG_HOME", (root / "config").string()},
                            {"PATH", "/usr/bin:/bin"}};
    std::filesystem::create_directories(root / "home");
    AppEnvironment::Dependencies dependencies;
    dependencies.environment = [environment] {
        return environment;
    };
    dependencies.arguments = [] {
        return Arguments{"tb_bench_ui"};
    };
    AppEnvironment state(nullptr, nullptr, false, std::move(dependencies));
    // Settings and translations come from the scratch environment, not from the user's real
    // configuration.
    auto settingsDomain = SettingsDomain::standard(environment);
    SettingsStore settings(settingsDomain, std::string("bench"), [] { return true; });
    LocalizationStore localization(settingsDomain);
    QQmlEngine engine;
    installFeatureContext(engine, &state, &localization, &settings, nullptr);

    // A first query opens the database, as a running application already has.
    {
        // The warm view goes out of scope at the end of the block, once both panes have loaded.
        auto warm = load(engine, "qrc:/Tallybrook/history/HistoryView.qml");
        auto* model = warm.root->property("viewModel").value<HistoryViewModel*>();
        waitFor([&] { return model->sidebarMode() == "list" && model->detailMode() == "detail"; });
    }

    // The queries alone, for where the time of each figure goes.
    printFigure("ui_query_days_list", timeQuery(state.fetchDaysList(365)), "ms");
    // The busy-day session plus any random sessions that land on 2025-03-14.
    printFigure("ui_query_busiest_day_detail", timeQuery(state.fetchDayDetail(corpus.busiestDay)), "ms");
    printFigure("ui_query_busy_session_events",
                timeQuery(state.fetchSessionEventsOnDay("busy-day", corpus.busiestDay)), "ms");
    // An empty search term gives the unfiltered list; "refactor" is one of the title words, so the
    // search matches part of the corpus.
    printFigure("ui_query_sessions_list", timeQuery(state.fetchSessionsList(SessionSort::recent, "")), "ms");
    printFigure("ui_query_sessions_search",
                timeQuery(state.fetchSessionsList(SessionSort::recent, "refactor")), "ms");
    printFigure("ui_query_largest_session_detail", timeQuery(state.fetchSessionDetail(corpus.largestSession)),
                "ms");

    // The clock starts after loading, so the list figure leaves out component creation and covers
    // the query plus one frame.
    auto history = load(engine, "qrc:/Tallybrook/history/HistoryView.qml");
    auto start = Clock::now();
    auto* days = history.root->property("viewModel").value<HistoryViewModel*>();
    waitFor([&] { return days->sidebarMode() == "list"; });
    frame(history);
    printFigure("ui_history_list", millisecondsSince(start), "ms");
    // The default detail must settle first, or the next wait could match it instead of the
    // selected day.
    waitFor([&] { return days->detailMode() == "detail"; });

    start = Clock::now();
    days->select(QString::fromStdString(corpus.busiestDay));
    // detailMode alone may still read "detail" from the previous day, so the wait also checks that
    // the shown day is the one selected.
    waitFor([&] {
        return days->detailMode() == "detail" && days->dayDetail() &&
               days->dayDetail()->summary.day == corpus.busiestDay;
    });
    frame(history);
    printFigure("ui_history_busiest_day_detail", millisecondsSince(start), "ms");
    printCount("ui_history_busiest_day_events",
               static_cast<std::uint64_t>(days->dayDetail()->summary.eventCount), "events");

    const auto& sessions = days->dayDetail()->sessions;
    // The session of that day with the most events, normally the 8,000-event busy-day.
    const auto largest = std::max_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        return a.eventCount < b.eventCount;
    });
    start = Clock::now();
    // Expanding loads that session's events for the day; the wait ends when its state exists and
    // has stopped loading.
    days->detail()->toggleSession(largest->sessionId);
    waitFor([&] {
        const auto* state = days->detail()->sessionState(largest->sessionId);
        return state && !state->loadingEvents();
    });
    frame(history);
    printFigure("ui_history_expand_largest_session", millisecondsSince(start), "ms");
    printCount("ui_history_expanded_events", static_cast<std::uint64_t>(largest->eventCount), "events");
    history.window.reset();

    auto browser = load(engine, "qrc:/Tallybrook/sessions/SessionsView.qml");
    start = Clock::now();
    auto* list = browser.root->property("viewModel").value<SessionsViewModel*>();
    waitFor([&] { return list->sidebarMode() == "list"; });
    frame(browser);
    printFigure("ui_sessions_list", millisecondsSince(start), "ms");
    printCount("ui_sessions_rows", list->rowList().size(), "rows");

    // Eight keys 60 ms apart, while a 5 ms timer notes how late the GUI thread runs it.
    const QString typed = "refactor";
    // The worst lateness of the 5 ms timer beyond its interval: a 37 ms gap between ticks records
    // 32 ms.
    double stall = 0;
    auto lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        stall = std::max(stall, millisecondsSince(lastTick) - 5);
        lastTick = Clock::now();
    });
    ticker.start();
    Clock::time_point lastKey;
    // Types the prefixes "r", "re" and so on up to all eight letters, drawing a frame after each.
    for (int i = 1; i <= typed.size(); ++i) {
        // The deadline is taken before setSearch and the frame, so the 60 ms spacing includes
        // their cost; if they take longer, the next key follows at once.
        const auto due = Clock::now() + std::chrono::milliseconds(60);
        list->setSearch(typed.left(i));
        frame(browser);
        lastKey = Clock::now();
        waitFor([&] { return Clock::now() >= due; });
    }
    // Waits for 200 ms of quiet after the last key, no list load in flight and the full term
    // applied, so the figure is never below 200 ms.
    waitFor([&] {
        return Clock::now() - lastKey > std::chrono::milliseconds(200) && !list->loadingList() &&
               list->search() == typed;
    });
    frame(browser);
    ticker.stop();
    // Measured from lastKey, which was taken after the last key's frame, to the settled list's
    // frame.
    printFigure("ui_sessions_search_after_last_key", millisecondsSince(lastKey), "ms");
    printFigure("ui_sessions_search_max_gui_stall", stall, "ms");
    printCount("ui_sessions_search_rows", list->rowList().size(), "rows");
    list->clearSearch();
    // More than 400 rows is taken as the sign that the unfiltered list is back.
    waitFor([&] { return !list->loadingList() && list->search().isEmpty() && list->rowList().size() > 400; });

    start = Clock::now();
    // The 20,000-event marathon, opened with its full event list.
    list->select(QString::fromStdString(corpus.largestSession));
    waitFor([&] { return list->detailMode() == "detail"; });
    frame(browser);
    printFigure("ui_sessions_largest_detail", millisecondsSince(start), "ms");
    printCount("ui_sessions_largest_detail_events", list->sessionDetail()->events.size(), "events");

    // Scroll the timeline a screen at a time and draw each frame.
    QQuickItem* timeline = browser.root->findChild<QQuickItem*>("timeline");
    if (timeline) {
        double worst = 0;
        double total = 0;
        const int frames = 60;
        for (int i = 0; i < frames; ++i) {
            // Each step moves the view down 600 pixels, 36,000 over the 60 frames.
            timeline->setProperty("contentY", timeline->property("contentY").toDouble() + 600);
            const double ms = frame(browser);
            worst = std::max(worst, ms);
            total += ms;
        }
        printFigure("ui_timeline_scroll_frame_mean", total / frames, "ms");
        printFigure("ui_timeline_scroll_frame_max", worst, "ms");
    } else {
        printFailed("ui_timeline_scroll_frame_max", "no timeline list");
    }
    // The peak resident set of the whole process, corpus writing included.
    printFigure("ui_peak_rss", peakResidentMB(), "MB");
    browser.window.reset();
    return 0;
}

} // namespace
} // namespace tb::bench

int main(int argc, char** argv) {
    return tb::bench::run(argc, argv);
}
