// tb_bench_popover: how fast the popover opens and rebuilds over a large
// database, how long the latest rate limits take to read from the stored
// samples, how long the GUI thread stalls while the popover's refresh and its
// scan run, and the resident memory at idle (popover built, not shown) and
// with the popover shown. Prints one line per figure ("name value unit");
// never passes or fails.
//
//   tb_bench_popover --db FILE [--home DIR] [--trace-stalls]
// The database is copied into a temporary data folder; --home names the logs
// the refresh's scan reads (none by default). --trace-stalls prints every GUI
// stall above 20 ms during the refresh with the CLOCK_MONOTONIC time it ended,
// to match against `perf record -k CLOCK_MONOTONIC`.

#include "app/AppEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/storage/DatabaseManager.h"
#include "features/FeatureQml.h"
#include "features/menubar/MenuBarContentModel.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/platform/WorkerPool.h"
#include "services/ratelimits/RateLimitsHydrator.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "UiBench.h"
#include "shell/QmlHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <time.h>

namespace {

using namespace tb;
using bench::residentMB;
using bench::waitFor;

class NoAppServer final : public CodexRateLimitsFetching {
public:
    QCoro::Task<RateLimitsPayload> readRateLimits() override {
        throw std::runtime_error("no app server in the benchmark");
        co_return RateLimitsPayload{};
    }
};

class NoResetCredits final : public CodexResetCreditsFetching {
public:
    QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() override {
        throw std::runtime_error("no reset credits in the benchmark");
        co_return CodexResetCreditsSnapshot({}, 0, {}, CodexResetCreditsSnapshot::DetailStatus::countOnly);
    }
};

void figure(const char* name, double value, const char* unit) {
    std::printf("%s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Milliseconds from `start` until the view has put a frame on screen.
double untilFrame(QQuickWindow& view, const std::function<void()>& start) {
    bool swapped = false;
    const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    start();
    waitFor([&] { return swapped; }, 60'000);
    QObject::disconnect(connection);
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string logsHome;
    bool traceStalls = false;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--trace-stalls") {
            traceStalls = true;
        } else if (key == "--db" && i + 1 < argc) {
            db = argv[++i];
        } else if (key == "--home" && i + 1 < argc) {
            logsHome = argv[++i];
        }
    }
    if (db.empty() || !std::filesystem::exists(db)) {
        std::fprintf(stderr, "usage: tb_bench_popover --db FILE [--home DIR]\n");
        return 2;
    }

    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tb-bench-popover-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work / "data" / "Tallybrook");
    std::filesystem::copy_file(db, work / "data" / "Tallybrook" / "tallybrook.sqlite");
    const std::filesystem::path home = logsHome.empty() ? work / "home" : std::filesystem::path(logsHome);
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("CODEX_HOME", (home / ".codex").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    int result = 0;
    {
        QApplication app(argc, argv);
        const Environment environment = ProcessEnvironment::current();
        auto domain = SettingsDomain::standard(environment);
        domain->set("onboarding.providersDone", true);
        domain->set("settings.enabledProviders", nlohmann::json::array({"codex", "claude"}));

        AppEnvironment env(std::make_shared<NoAppServer>(), std::make_shared<NoResetCredits>(), false);
        SettingsStore settings(domain, std::nullopt, [] { return true; });
        LocalizationStore localization(domain);
        settings.setLanguageSource([&] { return localization.language(); });

        // The first snapshot, as the running application has it before the popover opens.
        env.refreshMenuBar(std::nullopt, "bench", nullptr);
        if (!waitFor([&] { return !env.isLoadingMenuBar(); }, 600'000) || !env.menuBarSnapshot()) {
            std::fprintf(stderr, "tb_bench_popover: no menu-bar snapshot: %s\n",
                         env.lastError().value_or("?").c_str());
            return 1;
        }

        // The popover as the tray controller makes it at launch: one window,
        // its content built once into it, shown on demand.
        QQmlEngine engine;
        installFeatureContext(engine, &env, &localization, &settings, nullptr);
        QQuickWindow view;
        view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        auto* context = new QQmlContext(engine.rootContext(), &view);
        context->setContextProperty("windowIdentifier", QStringLiteral("popover"));
        context->setContextProperty("popoverWindow", &view);
        QElapsedTimer build;
        build.start();
        QQuickItem* content =
            createViewRootItem(engine, QUrl("qrc:/Tallybrook/menubar/MenuBarRootView.qml"), context);
        content->setParentItem(view.contentItem());
        const auto fit = [&] {
            const QSize size(qRound(content->implicitWidth()), qRound(content->implicitHeight()));
            content->setSize(size);
            view.resize(size);
        };
        QObject::connect(content, &QQuickItem::implicitHeightChanged, fit);
        fit();
        figure("popover_build_at_launch_ms", static_cast<double>(build.nsecsElapsed()) / 1e6, "ms");
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        figure("shell_idle_rss_mb", residentMB(), "MB");
        // The latest rate limits the popover shows, as the launch and every
        // refresh read them from the stored samples.
        {
            const std::shared_ptr<DatabaseManager> database = env.ensureServices().first;
            std::vector<double> reads;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer elapsed;
                elapsed.start();
                (void)RateLimitsHydrator::loadLatest(database->pool());
                reads.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
            }
            figure("latest_rate_limits_read_ms", bench::median(reads), "ms");
        }
        // A few seconds after launch the application compiles the dashboard's
        // views, kept for its first opening.
        std::vector<std::unique_ptr<QQmlComponent>> prepared;
        for (const char* url : {"qrc:/Tallybrook/mainwindow/MainWindowView.qml",
                                "qrc:/Tallybrook/dashboard/DashboardView.qml"}) {
            prepared.push_back(
                std::make_unique<QQmlComponent>(&engine, QUrl(url), QQmlComponent::Asynchronous));
        }
        waitFor(
            [&] {
                return std::none_of(prepared.begin(), prepared.end(),
                                    [](const auto& c) { return c->isLoading(); });
            },
            600'000);
        figure("shell_idle_dashboard_prepared_rss_mb", residentMB(), "MB");

        figure("popover_first_open_ms", untilFrame(view, [&] { view.show(); }), "ms");
        view.hide();
        QCoreApplication::processEvents();
        double warm = 0;
        constexpr int opens = 10;
        for (int i = 0; i < opens; ++i) {
            warm += untilFrame(view, [&] { view.show(); });
            view.hide();
            QCoreApplication::processEvents();
        }
        figure("popover_open_ms", warm / opens, "ms");
        view.show();
        QCoreApplication::processEvents();

        auto* model = content->findChild<MenuBarContentModel*>();
        if (model != nullptr) {
            // A rebuild, then a render of the new content (grabbing the
            // window renders it at once, changed or not).
            double rebuild = 0;
            double rebuildToRendered = 0;
            constexpr int rebuilds = 20;
            for (int i = 0; i < rebuilds; ++i) {
                QElapsedTimer elapsed;
                elapsed.start();
                model->rebuild();
                QCoreApplication::processEvents();
                (void)view.grabWindow();
                rebuildToRendered += static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
                rebuild += static_cast<double>(model->lastBuildDuration().count()) / 1e6;
            }
            figure("popover_model_rebuild_ms", rebuild / rebuilds, "ms");
            figure("popover_rebuild_to_rendered_ms", rebuildToRendered / rebuilds, "ms");
        }
        figure("popover_shown_rss_mb", residentMB(), "MB");

        // The popover's refresh: live limits (failing at once here), the
        // menu-bar snapshot and the scan of the logs. A 5 ms timer counts
        // how long the GUI thread went without turning.
        QElapsedTimer gap;
        gap.start();
        double worstGap = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double stall = static_cast<double>(gap.nsecsElapsed()) / 1e6;
            if (traceStalls && stall > 20) {
                std::fprintf(stderr, "stall %.1f ms ending at %.6f\n", stall, monotonicSeconds());
            }
            worstGap = std::max(worstGap, stall);
            gap.restart();
        });
        ticker.start();
        QElapsedTimer refresh;
        refresh.start();
        if (traceStalls) {
            std::fprintf(stderr, "refresh starts at %.6f\n", monotonicSeconds());
        }
        env.refreshAll(true, "popover");
        waitFor([&] { return !env.isScanning() && !env.isLoadingMenuBar(); }, 600'000);
        ticker.stop();
        figure("popover_refresh_wall_ms", static_cast<double>(refresh.elapsed()), "ms");
        figure("popover_refresh_worst_gui_stall_ms", worstGap, "ms");
        figure("popover_after_refresh_rss_mb", residentMB(), "MB");
        WorkerPool::pool().waitForDone();
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return result;
}
