// tb_bench_settings: the settings window (General, then Advanced) and the
// onboarding window over a database of about a million usage events, through
// the real application state and the real QML views in an offscreen window
// with the software renderer. Prints figures (name value unit); never passes
// or fails.
//   tb_bench_settings --work DIR [--events N] [--cycles N]

#include "app/AppEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"
#include "features/FeatureQml.h"
#include "features/onboarding/OnboardingModel.h"
#include "features/settings/AdvancedSettingsModel.h"
#include "features/settings/SettingsPlatform.h"
#include "features/settings/SettingsTabSelection.h"
#include "Figures.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "UiBench.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <SQLiteCpp/Database.h>
#include <string>
#include <unistd.h>

namespace tb::bench {
namespace {

// Sessions of 400 events each, alternating between the tools, over a year.
std::int64_t writeCorpus(const std::filesystem::path& path, std::int64_t targetEvents) {
    DatabaseManager database(path);
    std::int64_t written = 0;
    database.pool().write([&](SQLite::Database& db) {
        UsageEventRecord::Inserter events(db);
        for (int index = 0; written < targetEvents; ++index) {
            const std::string id = "s" + std::to_string(index);
            const std::string provider = index % 2 ? "claude" : "codex";
            char day[32];
            std::snprintf(day, sizeof day, "2025-%02d-%02dT", 1 + index % 12, 1 + index % 28);
            SessionRecord session;
            session.sessionId = id;
            session.rootSessionId = id;
            session.title = "session " + id;
            session.provider = provider;
            session.startedAt = std::string(day) + "08:00:00.000Z";
            session.createdAt = *session.startedAt;
            session.importedAt = *session.startedAt;
            session.lastModelId = provider == "claude" ? "claude-sonnet-4-5" : "gpt-5-codex";
            session.insert(db);
            for (int i = 0; i < 400 && written < targetEvents; ++i, ++written) {
                char stamp[64];
                std::snprintf(stamp, sizeof stamp, "%s%02d:%02d:%02d.000Z", day, 8 + i / 60, i % 60, i % 50);
                UsageEventRecord event;
                event.sessionId = id;
                event.timestamp = stamp;
                event.provider = provider;
                event.modelId = *session.lastModelId;
                event.inputTokens = 1'000 + i * 37;
                event.cachedInputTokens = i * 11;
                event.outputTokens = 100 + i * 5;
                event.totalTokens = event.inputTokens + event.outputTokens;
                event.valueUsd = 0.001 * (i % 90);
                events.insert(event);
            }
        }
    });
    return written;
}

// The state's operations, with the moment onboarding asked for its window to close.
class BenchShell final : public ShellOperations {
public:
    explicit BenchShell(AppEnvironment& state) : real_(&state) {}
    void applySettings() override { real_.applySettings(); }
    void applyLaunchAtLoginPreference() override {}
    void applyDockIconPolicy() override {}
    void applyEnabledProviders() override { real_.applyEnabledProviders(); }
    void performUninstall() override {}
    std::optional<std::string> lastLaunchAtLoginError() const override { return std::nullopt; }
    void showWindow(const std::string&) override {}
    void closeWindow(const std::string& identifier) override {
        if (identifier == "onboarding") {
            closedAt = Clock::now();
        }
    }
    std::optional<Clock::time_point> closedAt;

private:
    ApplicationShell real_;
};

int run(int argc, char** argv) {
    std::string work;
    std::int64_t targetEvents = 1'000'000;
    int cycles = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--work") {
            work = argv[i + 1];
        } else if (key == "--events") {
            targetEvents = std::atoll(argv[i + 1]);
        } else if (key == "--cycles") {
            cycles = std::max(2, std::atoi(argv[i + 1]));
        }
    }
    if (work.empty()) {
        std::fprintf(stderr, "usage: tb_bench_settings --work DIR [--events N] [--cycles N]\n");
        return 2;
    }
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    QApplication app(argc, argv);

    const std::filesystem::path root = std::filesystem::path(work) / "settings";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "home");
    const auto generated = Clock::now();
    const auto events = writeCorpus(root / "data" / "Tallybrook" / "tallybrook.sqlite", targetEvents);
    printCount("settings_corpus_events", static_cast<std::uint64_t>(events), "events");
    printFigure("settings_corpus_write", millisecondsSince(generated) / 1000, "s");

    // QA mode: the live sources stay off, so the figures are the windows' own.
    const Environment environment{{"HOME", (root / "home").string()},
                                  {"XDG_DATA_HOME", (root / "data").string()},
                                  {"XDG_CONFIG_HOME", (root / "config").string()},
                                  {"TALLYBROOK_QA_MODE", "1"},
                                  {"TALLYBROOK_QA_HOME", (root / "home").string()},
                                  {"TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.bench"},
                                  {"PATH", "/usr/bin:/bin"}};
    // Whatever reaches for the process's own folders lands in the scratch folder too.
    for (const char* key : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        ::setenv(key, environment.at(key).c_str(), 1);
    }
    auto domain = SettingsDomain::named("io.tallybrook.Tallybrook.bench", environment);
    SettingsStore settings(domain, std::string("bench"), [] { return true; });
    LocalizationStore localization(domain);
    AppEnvironment::Dependencies dependencies;
    dependencies.environment = [environment] {
        return environment;
    };
    dependencies.arguments = [] {
        return Arguments{"tb_bench_settings"};
    };
    dependencies.settingsStore = [&settings]() -> SettingsStore& {
        return settings;
    };
    AppEnvironment state(nullptr, nullptr, false, std::move(dependencies));
    auto shell = std::make_shared<BenchShell>(state);
    SettingsPlatform::install({nullptr, nullptr, shell});
    SettingsTabSelection selection;
    // An engine as the application's: its views read the shared objects.
    std::unique_ptr<QQmlEngine> enginePointer;
    std::unique_ptr<QQmlContext> contextPointer;
    const auto makeEngine = [&] {
        contextPointer.reset();
        enginePointer = std::make_unique<QQmlEngine>();
        installFeatureContext(*enginePointer, &state, &localization, &settings, nullptr);
        contextPointer = std::make_unique<QQmlContext>(enginePointer->rootContext());
        contextPointer->setContextProperty("settingsTabSelection", &selection);
    };
    makeEngine();
    const QString settingsView = "qrc:/Tallybrook/settings/SettingsView.qml";

    // The settings window as the user opens it: General first, then Advanced
    // with its price catalogue loaded from the database.
    const auto openSettings = [&](const char* suffix) {
        auto& engine = *enginePointer;
        auto& context = *contextPointer;
        selection.setTab(SettingsTab::general);
        auto start = Clock::now();
        LoadedView view = loadView(engine, &context, settingsView, {620, 520});
        view.window->grabWindow();
        const double general = millisecondsSince(start);
        start = Clock::now();
        selection.setTab(SettingsTab::advanced);
        auto* model = view.root->findChild<AdvancedSettingsModel*>("advancedModel");
        waitFor([&] { return model && (!model->catalogEmpty() || !model->pricingErrorMessage().isEmpty()); });
        view.window->grabWindow();
        const double advanced = millisecondsSince(start);
        if (suffix) {
            printFigure(std::string("settings_general_up") + suffix, general, "ms");
            printFigure(std::string("settings_advanced_up") + suffix, advanced, "ms");
        }
        closeView(view);
    };

    // A running application has drawn its popover before any settings window:
    // the controls' style and the fonts are loaded.
    const auto warmControls = [&] {
        const auto start = Clock::now();
        QQmlComponent component(enginePointer.get());
        component.setData(
            "import QtQuick\nimport QtQuick.Controls\n"
            "Item { width: 200; height: 80; Column { Switch { text: \"a\" } Button { text: \"b\" } } }",
            QUrl());
        LoadedView warm;
        warm.window = std::make_unique<QQuickWindow>();
        warm.window->resize(200, 80);
        warm.root = qobject_cast<QQuickItem*>(component.create(contextPointer.get()));
        warm.root->setParentItem(warm.window->contentItem());
        warm.window->show();
        warm.window->grabWindow();
        closeView(warm);
        return millisecondsSince(start);
    };
    printFigure("settings_first_controls_of_process", warmControls(), "ms");
    // The very first opening compiles the views (an empty QML cache) and opens
    // the database; a fresh engine then reads them from the disk cache, as
    // every later run of the application does.
    openSettings("_first_run");
    makeEngine();
    warmControls();
    openSettings("");
    // The first few openings still fill caches (glyphs, images, the
    // allocator's pools); from then on the resident set must stay flat.
    const int warmCycles = 5;
    double before = residentMB();
    printFigure("settings_rss_before_cycles", before, "MB");
    for (int i = 1; i <= cycles; ++i) {
        openSettings(nullptr);
        if (i == warmCycles) {
            before = residentMB();
            printFigure("settings_rss_after_5_cycles", before, "MB");
        }
    }
    const double after = residentMB();
    printFigure("settings_rss_after_cycles", after, "MB");
    printFigure("settings_rss_growth_per_cycle_after_5",
                (after - before) / std::max(1, cycles - warmCycles) * 1000, "kB");
    openSettings("_again");

    // Onboarding: from the last Continue to the window's close request, and
    // to the state's first frame after it; then its own open/close cycles.
    const QString onboardingView = "qrc:/Tallybrook/onboarding/OnboardingView.qml";
    const auto onboard = [&](bool measure) {
        domain->remove("onboarding.providersDone");
        shell->closedAt.reset();
        LoadedView view = loadView(*enginePointer, contextPointer.get(), onboardingView, {340, 420});
        view.window->grabWindow();
        auto* model = view.root->findChild<OnboardingModel*>("onboardingModel");
        model->chooseLanguage("en");
        model->setPickedClaude(false);
        model->setPickedCodex(true);
        const auto start = Clock::now();
        model->continueFromTools();
        const double toClose =
            shell->closedAt ? std::chrono::duration<double, std::milli>(*shell->closedAt - start).count()
                            : -1;
        if (measure) {
            printFigure("onboarding_finish_to_close_request", toClose, "ms", 3);
        }
        waitFor([&] { return !state.isScanning(); });
        closeView(view);
    };
    onboard(true);
    onboard(false);
    const double onboardingBefore = residentMB();
    for (int i = 0; i < cycles; ++i) {
        onboard(false);
    }
    printFigure("onboarding_rss_after_cycles", residentMB(), "MB");
    printFigure("onboarding_rss_growth_per_cycle", (residentMB() - onboardingBefore) / cycles * 1000, "kB");
    printFigure("settings_peak_rss", peakResidentMB(), "MB");
    return 0;
}

} // namespace
} // namespace tb::bench

int main(int argc, char** argv) {
    return tb::bench::run(argc, argv);
}
