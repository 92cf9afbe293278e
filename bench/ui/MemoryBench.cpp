// tb_bench_memory: the resident set of the whole shell (the application
// state, the tray controller with its popover, the window manager and its
// windows, all in QA mode so no live source runs) through a long cycle of its
// windows. Prints figures (name value unit); never passes or fails.
//   tb_bench_memory --work DIR [--db FILE] [--home DIR] [--cycles N] [--idle-rounds N]
//                   [--label NAME]
// --db starts from a copy of that database; --home is a log folder the first
// scan imports (a small corpus). Between cycles every scan imports new events
// appended to a log of its own. Windows are closed as the window manager
// closes them: a close event on the window, which the window may refuse.
// Openings within the cycles and after the idle trim (--idle-rounds rounds,
// default 5) are printed as medians with their range and page faults.

#include "app/AppEnvironment.h"
#include "app/IdleMemoryTrim.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "features/dashboard/DashboardViewModel.h"
#include "features/history/HistoryViewModel.h"
#include "features/mainwindow/MainWindowModel.h"
#include "features/menubar/MenuBarLabelInputs.h"
#include "features/menubar/MenuBarWindowActions.h"
#include "features/sessions/SessionsViewModel.h"
#include "features/settings/AdvancedSettingsModel.h"
#include "features/settings/SettingsTabSelection.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowPreviewLauncher.h"
#include "Figures.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "shell/AppDelegate.h"
#include "shell/QmlHost.h"
#include "shell/StatusItemController.h"
#include "shell/WindowManager.h"
#include "UiBench.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <QAbstractItemModel>
#include <QApplication>
#include <QQuickItem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tb::bench {
namespace {

namespace fs = std::filesystem;

const char* const claudeSession = "0d6f1c2a-5b7e-4c3d-9a8b-7e6f5d4c3b2a";

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A running Claude Code session: each call appends `turns` assistant
// messages with their usage, as the agent logs them.
class GrowingLog {
public:
    explicit GrowingLog(const fs::path& home)
        : path_(home / ".claude" / "projects" / "-home-dev-bench" / (std::string(claudeSession) + ".jsonl")) {
        fs::create_directories(path_.parent_path());
    }
    void append(int turns) {
        std::ofstream out(path_, std::ios::app);
        for (int i = 0; i < turns; ++i, ++written_) {
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "2026-01-%02dT%02d:%02d:%02d.000Z", 1 + written_ / 1440 % 28,
                          written_ / 60 % 24, written_ % 60, written_ % 60);
            out << R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":"/home/dev/bench",)"
                << R"("sessionId":")" << claudeSession << R"(","version":"2.0.14","type":"assistant",)"
                << R"("message":{"id":"msg_)" << written_
                << R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5",)"
                << R"("content":[{"type":"text","text":"..."}],"usage":{"input_tokens":)"
                << 100 + written_ % 900 << R"(,"output_tokens":)" << 10 + written_ % 90
                << R"(}},"requestId":"req_)" << written_ << R"(","uuid":"u-)" << written_
                << R"(","timestamp":")" << stamp << "\"}\n";
        }
    }

private:
    fs::path path_;
    int written_ = 0;
};

// The shell as main() composes it, without the single-instance claim and the
// updater (no check may run); the update window comes from its QA preview.
class Shell {
public:
    Shell()
        : env_(AppEnvironment::shared()),
          preview_(UpdateWindowPreviewLauncher::Configuration{notesPath().string(), "9.9.9", "1.0.0", "en"}) {
        AppDelegate::Dependencies dependencies;
        dependencies.env = &env_;
        dependencies.localization = &LocalizationStore::shared();
        dependencies.settings = &SettingsStore::shared();
        dependencies.windows = &WindowManager::shared();
        dependencies.makeStatusItem = [this](QObject* updater) {
            auto controller = std::make_unique<StatusItemController>(env_, LocalizationStore::shared(),
                                                                     SettingsStore::shared(), updater);
            auto label = std::make_shared<MenuBarLabelSource>(
                env_, SettingsStore::shared(), [item = controller.get()] { item->renderLabel(); });
            controller->setRowsSource([label] { return label->rows(); });
            return controller;
        };
        dependencies.releaseIdleMemory = [this] {
            releaseIdleMemory(QmlHost::sharedEngine(), env_);
        };
        MenuBarWindowActions::setWindowRequester(
            [](const std::string& id) { WindowManager::shared().show(id); });
        MenuBarWindowActions::setWindowCloser(
            [](const std::string& id) { WindowManager::shared().close(id); });
        delegate_ = std::make_unique<AppDelegate>(std::move(dependencies));
        delegate_->applicationDidFinishLaunching();
    }

    static fs::path notesPath() { return fs::path(ProcessEnvironment::current().at("HOME")) / "notes.html"; }

    AppEnvironment& env() { return env_; }
    WindowManager& windows() { return WindowManager::shared(); }
    StatusItemController& statusItem() { return *delegate_->statusItemController(); }
    UpdateWindowPreviewLauncher& preview() { return preview_; }

    bool quiet() const {
        return !env_.hasWorkInFlight();
    }
    void waitQuiet() {
        waitFor([this] { return quiet(); }, 600'000);
    }

private:
    AppEnvironment& env_;
    UpdateWindowPreviewLauncher preview_;
    std::unique_ptr<AppDelegate> delegate_;
};

// A view model inside a window's views (their objects hang from its content).
template <class Model> Model* find(AppWindow* window) {
    return window && window->content() ? window->content()->findChild<Model*>() : nullptr;
}

// From the call to a frame drawn with `ready` holding.
double timedOpen(const std::function<QQuickWindow*()>& open, const std::function<bool()>& ready) {
    QElapsedTimer clock;
    clock.start();
    QQuickWindow* window = open();
    return untilFrame(*window, ready, clock);
}

// A line of /proc/self/status in MB ("RssAnon", "RssFile").
double statusMB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == key + ":") {
            double kB = 0;
            status >> kB;
            return kB * 1024 / 1e6;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// The resident set and the peak so far, the part of it that maps files (the
// libraries' code and data, shared with other processes); beside them what the allocator
// holds for the program and what it keeps free (every arena together).
void stage(const std::string& label, const std::string& name) {
    const struct mallinfo2 heap = ::mallinfo2();
    // The kernel's high-water mark leaves out shared memory (the script
    // engine's heap) that the resident set counts: the peak printed is the
    // higher of it and every resident set printed so far.
    static double highest = 0;
    const double resident = residentMB();
    highest = std::max({highest, peakResidentMB(), resident});
    printFigure(label + "_" + name + "_rss", resident, "MB");
    printFigure(label + "_" + name + "_peak", highest, "MB");
    printFigure(label + "_" + name + "_rss_files", statusMB("RssFile"), "MB");
    printFigure(label + "_" + name + "_heap_in_use", static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6,
                "MB");
    printFigure(label + "_" + name + "_heap_free_kept", static_cast<double>(heap.fordblks) / 1e6, "MB");
}

// Where an idle resident set lies: the mapped files by resident size (a
// library's mappings together), then the anonymous part (heap, thread stacks,
// the script engine's pages). With TB_BENCH_MEMORY_MAPS=1 only: it reads
// every mapping, which the figures themselves do not need.
void mappings(const std::string& label, const std::string& name) {
    const char* wanted = std::getenv("TB_BENCH_MEMORY_MAPS");
    if (!wanted || std::string(wanted) != "1") {
        return;
    }
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, double> files;
    double anonymous = 0;
    std::string line;
    std::string current;
    while (std::getline(smaps, line)) {
        if (line.empty()) {
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            // "start-end perms offset dev inode   path"
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields, path);
            path.erase(0, path.find_first_not_of(' '));
            current = inode == "0" ? std::string() : path;
            continue;
        }
        double kB = 0;
        if (line.rfind("Rss:", 0) == 0) {
            kB = std::atof(line.c_str() + 4);
            // The file's own pages are counted with the file; copies a mapping
            // made of them (relocations) below as anonymous.
        } else {
            if (line.rfind("Anonymous:", 0) == 0) {
                anonymous += std::atof(line.c_str() + 10) / 1000;
                if (!current.empty()) {
                    files[current] -= std::atof(line.c_str() + 10) / 1000;
                }
            }
            continue;
        }
        if (!current.empty()) {
            files[current] += kB / 1000;
        }
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [path, mB] : files) {
        sorted.emplace_back(mB, path);
    }
    std::sort(sorted.rbegin(), sorted.rend());
    for (std::size_t i = 0; i < sorted.size() && i < 25; ++i) {
        std::printf("%s_%s_map %.2f MB %s\n", label.c_str(), name.c_str(), sorted[i].first,
                    sorted[i].second.c_str());
    }
    std::printf("%s_%s_map %.2f MB [anonymous]\n", label.c_str(), name.c_str(), anonymous);
    std::fflush(stdout);
}

// What the process has spent so far (every thread): the page faults it has
// taken (an opening that finds its memory handed back to the system pays one
// a page, or a few pages) and its processor time in the kernel and out of it.
struct Spent {
    long faults = 0;
    double systemMs = 0;
    double userMs = 0;
};

Spent spentSoFar() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return {usage.ru_minflt, ms(usage.ru_stime), ms(usage.ru_utime)};
}

struct Opening {
    std::string name;
    double ms = 0;
    Spent spent;
};

struct Openings {
    std::vector<Opening> times;
    // Times `open` (which returns its own milliseconds) and what the process
    // spent meanwhile.
    void add(std::string name, const std::function<double()>& open) {
        const Spent before = spentSoFar();
        const double ms = open();
        const Spent after = spentSoFar();
        times.push_back({std::move(name), ms,
                         {after.faults - before.faults, after.systemMs - before.systemMs,
                          after.userMs - before.userMs}});
    }
};

// Each window's openings over several rounds: the median and the range of
// the times, and the medians of the page faults and processor times.
void printOpenings(const std::string& prefix, const std::vector<Openings>& rounds) {
    if (rounds.empty()) {
        return;
    }
    for (std::size_t i = 0; i < rounds.front().times.size(); ++i) {
        std::vector<double> ms;
        std::vector<double> faults;
        std::vector<double> systemMs;
        std::vector<double> userMs;
        for (const Openings& round : rounds) {
            if (i < round.times.size()) {
                const Opening& opening = round.times[i];
                ms.push_back(opening.ms);
                faults.push_back(static_cast<double>(opening.spent.faults));
                systemMs.push_back(opening.spent.systemMs);
                userMs.push_back(opening.spent.userMs);
            }
        }
        const std::string name = prefix + "_" + rounds.front().times[i].name;
        printFigure(name, median(ms), "ms");
        printFigure(name + "_min", *std::min_element(ms.begin(), ms.end()), "ms");
        printFigure(name + "_max", *std::max_element(ms.begin(), ms.end()), "ms");
        printFigure(name + "_page_faults", median(faults), "faults");
        printFigure(name + "_cpu_system", median(systemMs), "ms");
        printFigure(name + "_cpu_user", median(userMs), "ms");
    }
}

// One opening of every window with its tabs, filters and ranges; each is
// closed as the user closes it before the next opens, or all at the end.
void openEverything(Shell& shell, Openings& openings, bool closeEach, const std::string& label, bool stages) {
    WindowManager& windows = shell.windows();
    const auto userClose = [&](const char* id) {
        if (AppWindow* window = windows.window(id)) {
            window->close();
        }
        settle();
    };

    // The dashboard: each tab, a filter change, a range and a stack switch.
    openings.add("dashboard", [&] { return timedOpen(
                                  [&] {
                                      windows.show("dashboard");
                                      return windows.window("dashboard");
                                  },
                                  [&] {
                                      auto* model = find<DashboardViewModel>(windows.window("dashboard"));
                                      return model && model->hasOverview();
                                  }); });
    AppWindow* dashboard = windows.window("dashboard");
    auto* tabs = find<MainWindowModel>(dashboard);
    if (!tabs || !find<DashboardViewModel>(dashboard)) {
        printFailed(label + "_dashboard", "the dashboard's views did not build");
        std::_Exit(1);
    }
    const auto switchTab = [&](int tab, const std::function<bool()>& ready) {
        QElapsedTimer clock;
        clock.start();
        tabs->selectTab(tab);
        return untilFrame(*dashboard, ready, clock);
    };
    const auto dashboardModel = [&] {
        return find<DashboardViewModel>(dashboard);
    };
    const auto frameAfter = [&](const std::function<void()>& change) {
        QElapsedTimer clock;
        clock.start();
        change();
        untilFrame(
            *dashboard,
            [&] {
                auto* model = dashboardModel();
                return model && model->hasOverview() && shell.quiet();
            },
            clock);
    };
    if (dashboardModel()) {
        frameAfter([&] { shell.env().setProviderFilter(ProviderFilter::claude); });
        frameAfter([&] { dashboardModel()->setRange(3); });
        frameAfter([&] { dashboardModel()->setStack(1); });
        frameAfter([&] { shell.env().setProviderFilter(ProviderFilter::all); });
        frameAfter([&] { dashboardModel()->setRange(1); });
    }
    if (stages) {
        stage(label, "dashboard_open");
    }
    openings.add("dashboard_history_tab", [&] { return switchTab(1, [&] {
                     auto* model = find<HistoryViewModel>(dashboard);
                     return model && model->sidebarMode() == "list";
                 }); });
    openings.add("dashboard_sessions_tab", [&] { return switchTab(2, [&] {
                     auto* model = find<SessionsViewModel>(dashboard);
                     return model && model->sidebarMode() == "list" && !model->loadingList();
                 }); });
    switchTab(0, [&] {
        auto* model = dashboardModel();
        return model && model->hasOverview();
    });
    if (stages) {
        stage(label, "dashboard_tabs");
    }
    if (closeEach) {
        userClose("dashboard");
    }

    // Settings: General, then Advanced with its price catalogue.
    openings.add("settings", [&] { return timedOpen(
                                 [&] {
                                     windows.show("settings");
                                     return windows.window("settings");
                                 },
                                 [] { return true; }); });
    AppWindow* settings = windows.window("settings");
    {
        // Up once its price catalogue has been read (an empty one included).
        QElapsedTimer clock;
        clock.start();
        bool catalogueRead = false;
        QMetaObject::Connection read;
        settings->tabSelection()->setTab(SettingsTab::advanced);
        openings.add("settings_advanced_tab", [&] { return untilFrame(
                         *settings,
                         [&] {
                             auto* model = find<AdvancedSettingsModel>(settings);
                             if (model && !read) {
                                 read = QObject::connect(qobject_cast<QAbstractItemModel*>(model->catalog()),
                                                         &QAbstractItemModel::modelReset,
                                                         [&] { catalogueRead = true; });
                             }
                             return model && (catalogueRead || !model->catalogEmpty() ||
                                              !model->pricingErrorMessage().isEmpty());
                         },
                         clock); });
        QObject::disconnect(read);
    }
    if (stages) {
        stage(label, "settings_tabs");
    }
    if (closeEach) {
        userClose("settings");
    }

    for (const char* id : {"onboarding", "menubar-help"}) {
        openings.add(id, [&] { return timedOpen(
                             [&] {
                                 windows.show(id);
                                 return windows.window(id);
                             },
                             [] { return true; }); });
        if (stages) {
            stage(label, std::string(id == std::string("onboarding") ? "onboarding" : "help") + "_open");
        }
        if (closeEach) {
            userClose(id);
        }
    }

    // The popover, made at launch, shown and hidden as a click on the icon does.
    StatusItemController& statusItem = shell.statusItem();
    openings.add("popover", [&] { return timedOpen(
                                [&] {
                                    statusItem.showPopover();
                                    return statusItem.popoverWindow();
                                },
                                [] { return true; }); });
    shell.waitQuiet();
    if (stages) {
        stage(label, "popover_open");
    }
    statusItem.togglePopover();
    settle();

    openings.add("update_preview", [&] { return timedOpen(
                                       [&] {
                                           shell.preview().show();
                                           return shell.preview().windowController().window();
                                       },
                                       [] { return true; }); });
    if (stages) {
        stage(label, "update_preview_open");
    }
    if (closeEach) {
        if (QQuickWindow* update = shell.preview().windowController().window()) {
            update->close();
        }
        settle();
    }
}

void closeAll(Shell& shell) {
    for (AppWindow* window : shell.windows().windows()) {
        if (window->isVisible()) {
            window->close();
        }
    }
    if (QQuickWindow* update = shell.preview().windowController().window()) {
        update->close();
    }
    if (shell.statusItem().isPopoverShown()) {
        shell.statusItem().togglePopover();
    }
    settle();
}

// Idle as a user leaves it: the state's work done, then the trim that waits
// for it (at most a delay after it ended, then on a worker thread); twice,
// since a scan the trim's wait let through may start another refresh.
void settleIdle(Shell& shell) {
    const int trimDue = static_cast<int>(std::chrono::milliseconds(IdleMemoryTrim::delay).count()) + 3'000;
    for (int round = 0; round < 2; ++round) {
        shell.waitQuiet();
        idleFor(trimDue);
    }
}

int run(int argc, char** argv) {
    std::string work;
    std::string database;
    std::string logs;
    std::string label = "memory";
    int cycles = 20;
    int idleRounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--work") {
            work = argv[i + 1];
        } else if (key == "--db") {
            database = argv[i + 1];
        } else if (key == "--home") {
            logs = argv[i + 1];
        } else if (key == "--cycles") {
            cycles = std::max(2, std::atoi(argv[i + 1]));
        } else if (key == "--idle-rounds") {
            idleRounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (key == "--label") {
            label = argv[i + 1];
        }
    }
    if (work.empty() || (!database.empty() && !fs::exists(database)) ||
        (!logs.empty() && !fs::exists(logs))) {
        std::fprintf(stderr, "usage: tb_bench_memory --work DIR [--db FILE] [--home DIR] [--cycles N] "
                             "[--idle-rounds N] [--label NAME]\n");
        return 2;
    }
    std::printf("%s_load_average_start %s\n", label.c_str(), loadAverage().c_str());

    // A QA home of its own: its data folder, its settings suite, no live source.
    const fs::path root = fs::absolute(fs::path(work) / ("memory-" + label));
    fs::remove_all(root);
    const fs::path home = root / "home";
    fs::create_directories(home / ".local" / "share" / "Tallybrook");
    fs::create_directories(root / "config" / "Tallybrook");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    if (!database.empty()) {
        fs::copy_file(database, home / ".local" / "share" / "Tallybrook" / "tallybrook.sqlite");
    }
    if (!logs.empty()) {
        for (const char* folder : {".claude", ".codex"}) {
            if (fs::exists(fs::path(logs) / folder)) {
                fs::copy(fs::path(logs) / folder, home / folder, fs::copy_options::recursive);
            }
        }
    }
    std::ofstream(home / "notes.html")
        << "<h2>What is new</h2><ul><li>Faster scans</li><li>Smaller at idle</li>"
           "</ul><p>Thanks for using it.</p>\n";
    std::ofstream(root / "config" / "Tallybrook" / "io.tallybrook.Tallybrook.bench-memory.json")
        << R"({"app.language": "en", "onboarding.providersDone": true,)"
           R"( "settings.enabledProviders": ["codex", "claude"],)"
           R"( "settings.menuBarIconProviders": ["codex", "claude"], "settings.hasShownFirstRunPresentation": true})";
    const std::vector<std::pair<const char*, fs::path>> folders{{"HOME", home},
                                                                {"TALLYBROOK_QA_HOME", home},
                                                                {"XDG_CONFIG_HOME", root / "config"},
                                                                {"XDG_DATA_HOME", home / ".local" / "share"},
                                                                {"XDG_CACHE_HOME", home / ".cache"},
                                                                {"XDG_RUNTIME_DIR", root / "run"}};
    for (const auto& [key, value] : folders) {
        ::setenv(key, value.c_str(), 1);
    }
    ::setenv("TALLYBROOK_QA_MODE", "1", 1);
    ::setenv("TALLYBROOK_QA_DEFAULTS_SUITE", "io.tallybrook.Tallybrook.bench-memory", 1);
    ::unsetenv("CODEX_HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    limitAllocatorArenas();
    ProcessEnvironment::setArguments(argc, argv);
    LocalQAEnvironment::applyProcessEnvironmentOverridesIfNeeded(ProcessEnvironment::current(),
                                                                 ProcessEnvironment::arguments());

    QApplication application(argc, argv);
    GrowingLog growing(home);
    growing.append(50);
    Shell shell;
    // The launch's scan and refreshes, then the views compiled a few seconds
    // in, then the trim that follows the launch's work (at most a delay after
    // it ended, on a worker thread).
    shell.waitQuiet();
    idleFor(4'000);
    settleIdle(shell);
    stage(label, "idle_before_windows");
    mappings(label, "idle_before_windows");

    Openings first;
    openEverything(shell, first, false, label, true);
    stage(label, "all_windows_open");
    for (const Opening& opening : first.times) {
        printFigure(label + "_first_open_" + opening.name, opening.ms, "ms");
    }
    closeAll(shell);
    settleIdle(shell);
    stage(label, "idle_after_first_openings");
    mappings(label, "idle_after_first_openings");
    const double idleAfterFirst = residentMB();

    double idleAtHalf = 0;
    // Every cycle's openings after the first: one opening is at the mercy of
    // the machine's minute, their median much less.
    std::vector<Openings> inCycle;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        Openings openings;
        openEverything(shell, openings, true, label, false);
        growing.append(40);
        shell.env().refreshAll(false, "bench");
        shell.waitQuiet();
        if (cycle == cycles / 2 || cycle == cycles) {
            settleIdle(shell);
            stage(label, "idle_after_cycle_" + std::to_string(cycle));
            if (cycle == cycles) {
                mappings(label, "idle_after_cycle_" + std::to_string(cycle));
            }
            if (cycle == cycles / 2) {
                idleAtHalf = residentMB();
            }
        }
        if (cycle > 1) {
            inCycle.push_back(std::move(openings));
        }
    }
    printOpenings(label + "_open_in_cycle", inCycle);
    const double idleAtEnd = residentMB();
    // Each window once more after the idle trim, a few times over: the trim
    // runs before each round.
    std::vector<Openings> afterIdle;
    for (int round = 0; round < idleRounds; ++round) {
        if (round > 0) {
            settleIdle(shell);
        }
        Openings openings;
        openEverything(shell, openings, true, label, false);
        afterIdle.push_back(std::move(openings));
    }
    printOpenings(label + "_open_after_idle", afterIdle);
    printFigure(label + "_idle_after_cycles_above_first_openings", idleAtEnd - idleAfterFirst, "MB");
    printFigure(label + "_growth_per_cycle_second_half",
                (idleAtEnd - idleAtHalf) / (cycles - cycles / 2) * 1000, "kB");
    std::printf("%s_load_average_end %s\n", label.c_str(), loadAverage().c_str());
    std::fflush(stdout);
    // The shared objects live to the end of the process, as in the application.
    std::_Exit(0);
}

} // namespace
} // namespace tb::bench

int main(int argc, char** argv) {
    return tb::bench::run(argc, argv);
}
