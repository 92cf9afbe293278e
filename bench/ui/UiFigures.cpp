// tb_bench_ui --db FILE [--cold]: opens the real main window over a copy-free
// view of a benchmark database (offscreen, software renderer) and prints one
// line per figure ("name value unit"). Figures never pass or fail. As the
// application does a few seconds after launch, the window's views are
// compiled before it first shows; --cold leaves that out.

#include "app/AppEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/models/ISO8601.h"
#include "features/dashboard/DashboardViewModel.h"
#include "features/FeatureQml.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/platform/ServiceClock.h"
#include "services/ratelimits/CodexResetCreditsFetching.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "UiBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <vector>

namespace {

using namespace tb;
using bench::median;
using bench::residentMB;
using bench::untilFrame;

// The benchmark's own "now": the latest event of the database, so that the
// dashboard's windows hold the corpus's last year.
class FixedClock final : public ServiceClock {
public:
    // The wall time stays fixed at the value given, while the monotonic time and scheduled calls
    // go to the system clock, so timers and deferred work in the application still run and fire on
    // time.
    explicit FixedClock(WallTime now) : now_(now) {}
    WallTime now() const override { return now_; }
    Duration continuousNow() const override { return ServiceClock::system().continuousNow(); }
    std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) override {
        return ServiceClock::system().schedule(delay, std::move(callback));
    }

private:
    WallTime now_;
};

// Any call to read rate limits throws, and so does any call for reset credits on the class below;
// main passes false for background tasks, so the application does not start its pollers when it is
// built.
class NoAppServer final : public CodexRateLimitsFetching {
public:
    QCoro::Task<RateLimitsPayload> readRateLimits() override {
        throw std::runtime_error("not in the benchmark");
    }
};
class NoResetCredits final : public CodexResetCreditsFetching {
public:
    QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() override {
        throw std::runtime_error("not in the benchmark");
    }
};

// Prints one figure with a single decimal, such as "ui.prepare_views 412.3 ms", and flushes so
// that each line reaches a pipe as soon as it is measured.
void figure(const char* name, double value, const char* unit) {
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string database;
    bool cold = false;
    // A "--db" given as the last argument has no value after it and is skipped, which leaves the
    // database empty and leads to the usage message.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--cold") {
            cold = true;
        } else if (std::string(argv[i]) == "--db" && i + 1 < argc) {
            database = argv[++i];
        }
    }
    // An absent or missing database file ends the run with exit code 2 before anything else is set
    // up.
    if (database.empty() || !std::filesystem::exists(database)) {
        std::fprintf(stderr, "usage: tb_bench_ui --db FILE\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    // A private home whose data folder holds the benchmark database.
    const auto home = std::filesystem::temp_directory_path() / ("tb-bench-ui-" + std::to_string(::getpid()));
    // The symlink puts the benchmark file where the application looks for its database inside the
    // private home, so the file is used in place without copying.
    std::filesystem::create_directories(home / "data" / "Tallybrook");
    std::filesystem::create_symlink(std::filesystem::absolute(database),
                                    home / "data" / "Tallybrook" / "tallybrook.sqlite");
    Environment environment{{"HOME", home.string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"CODEX_HOME", (home / ".codex").string()},
                            {"PATH", "/usr/bin:/bin"}};
    auto settingsDomain = SettingsDomain::standard(environment);
    // Marks onboarding as done and enables two providers, so the main window opens on the
    // dashboard instead of the onboarding flow.
    settingsDomain->set("onboarding.providersDone", true);
    settingsDomain->set("settings.enabledProviders",
                        nlohmann::json(std::vector<std::string>{"claude", "codex"}));

    std::string latest;
    {
        // The database is opened read-only and closed at the end of this block, before the
        // application opens its own connection.
        SQLite::Database db(database, SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT MAX(timestamp) FROM usage_events");
        // MAX over an empty table gives NULL, and then latest stays empty.
        if (query.executeStep() && !query.getColumn(0).isNull()) {
            latest = query.getColumn(0).getString();
        }
    }
    // When no time can be read from latest, the benchmark's "now" is the current wall time.
    const auto now = clockTime(ISO8601::parse(latest)).value_or(std::chrono::system_clock::now());

    QApplication application(argc, argv);
    FixedClock clock(now);
    AppEnvironment::Dependencies dependencies;
    dependencies.clock = &clock;
    dependencies.environment = [environment] {
        return environment;
    };
    AppEnvironment app(std::make_shared<NoAppServer>(), std::make_shared<NoResetCredits>(), false,
                       std::move(dependencies));
    SettingsStore settings(settingsDomain, std::nullopt, [] { return true; });
    LocalizationStore localization(settingsDomain);
    figure("ui.resident_before_window", residentMB(), "MB");

    QQuickView view;
    // The feature context is installed before any QML is compiled or loaded, so every view built
    // by this engine can see the application objects.
    installFeatureContext(*view.engine(), &app, &localization, &settings, nullptr);
    QElapsedTimer timer;
    // The components are kept alive until main returns; only their compilation is timed here.
    std::vector<std::unique_ptr<QQmlComponent>> prepared; // kept, as the application keeps them
    if (!cold) {
        timer.start();
        for (const char* url : {"qrc:/Tallybrook/mainwindow/MainWindowView.qml",
                                "qrc:/Tallybrook/dashboard/DashboardView.qml"}) {
            prepared.push_back(
                std::make_unique<QQmlComponent>(view.engine(), QUrl(url), QQmlComponent::Asynchronous));
        }
        // Asynchronous compilation needs a running event loop, so a nested loop checks every 5 ms
        // and quits once neither component is still loading.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (std::none_of(prepared.begin(), prepared.end(),
                             [](const auto& c) { return c->isLoading(); })) {
                loop.quit();
            }
        });
        poll.start(5);
        loop.exec();
        figure("ui.prepare_views", static_cast<double>(timer.nsecsElapsed()) / 1e6, "ms");
        figure("ui.resident_views_prepared", residentMB(), "MB");
    }
    // The timer is not restarted between the two show figures, so ui.show_overview counts from
    // setSource as well and includes the time up to the first frame.
    timer.start();
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 900);
    view.setSource(QUrl("qrc:/Tallybrook/mainwindow/MainWindowView.qml"));
    view.show();
    // The model may be null; the overview condition below checks for that before using it.
    auto* model = view.rootObject()->findChild<DashboardViewModel*>();
    figure("ui.show_first_frame",
           untilFrame(
               view, [] { return true; }, timer),
           "ms");
    figure("ui.show_overview",
           untilFrame(
               view, [&] { return model && model->hasOverview(); }, timer),
           "ms");
    figure("ui.resident_window_open", residentMB(), "MB");

    // Each check looks the model up again from the root, so the range, stack and hover calls that
    // follow use whichever model the root holds after the switch.
    const auto filterSwitch = [&](ProviderFilter filter) {
        timer.restart();
        app.setProviderFilter(filter);
        return untilFrame(
            view,
            [&] {
                model = view.rootObject()->findChild<DashboardViewModel*>();
                return model && model->hasOverview() && !app.isLoadingDashboard();
            },
            timer);
    };
    figure("ui.filter_change", filterSwitch(ProviderFilter::codex), "ms");
    // Switching back to all providers is not timed; it makes the measurements below start from the
    // unfiltered dashboard.
    filterSwitch(ProviderFilter::all);

    const auto timed = [&](const std::function<void()>& change) {
        timer.restart();
        change();
        return untilFrame(
            view, [] { return true; }, timer);
    };
    // Medians of ten switches each way: one switch on a loaded machine says
    // more about the machine than about the switch.
    std::vector<double> toYear;
    std::vector<double> toMonth;
    for (int i = 0; i < 10; ++i) {
        toYear.push_back(timed([&] { model->setRange(3); }));
        toMonth.push_back(timed([&] { model->setRange(1); }));
    }
    figure("ui.range_switch", median(toYear), "ms");
    figure("ui.range_switch_back", median(toMonth), "ms");
    // Leaves the range at 3 after the last switch back to 1, before the stack switches begin.
    model->setRange(3);
    std::vector<double> toModels;
    std::vector<double> toTools;
    for (int i = 0; i < 10; ++i) {
        toModels.push_back(timed([&] { model->setStack(1); }));
        toTools.push_back(timed([&] { model->setStack(0); }));
    }
    model->setStack(1);
    figure("ui.stack_switch", median(toModels), "ms");
    figure("ui.stack_switch_back", median(toTools), "ms");
    std::vector<double> hovers;
    // Selects days 300 to 319 in turn; after sorting, index 20/2 = 10 is the upper of the two
    // middle values.
    for (int i = 0; i < 20; ++i) {
        hovers.push_back(timed([&, i] { model->selectTrendDay(300 + i); }));
    }
    std::sort(hovers.begin(), hovers.end());
    figure("ui.hover_trend_frame_median", hovers[hovers.size() / 2], "ms");
    hovers.clear();
    for (int i = 0; i < 20; ++i) {
        // For i = 0 the point is (518, 8); the second coordinate cycles through seven values from
        // 8 to 110 as i mod 7 steps from 0 to 6.
        hovers.push_back(timed([&, i] { model->hoverHeatmap((30 + i) * 17 + 8, (i % 7) * 17 + 8); }));
    }
    std::sort(hovers.begin(), hovers.end());
    figure("ui.hover_heatmap_frame_median", hovers[hovers.size() / 2], "ms");

    const double before = residentMB();
    // Even values of i switch to Claude and odd values to all providers, so the twentieth switch
    // (i = 19) leaves the filter on all.
    for (int i = 0; i < 20; ++i) {
        filterSwitch(i % 2 == 0 ? ProviderFilter::claude : ProviderFilter::all);
    }
    figure("ui.resident_after_20_filter_switches", residentMB(), "MB");
    // The resident set is read again here, so the growth figure comes from a fresh reading rather
    // than from the one printed just above.
    figure("ui.resident_growth_20_filter_switches", residentMB() - before, "MB");
    // What of the growth is the script heap and freed memory the allocator kept.
    view.engine()->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::malloc_trim(0);
    figure("ui.resident_after_collect_and_trim", residentMB(), "MB");

    // Cleanup failures are ignored and not thrown; removing the home removes the symlink and
    // leaves the benchmark database it points to in place.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
