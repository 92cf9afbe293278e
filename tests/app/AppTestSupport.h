/*
 * Test support for AppEnvironment: fakes for each live seam, small reading and price builders, and
 * AppHarness, which owns a temporary home, environment and settings and builds the state through
 * `make()`. Fakes count their calls, and the harness keeps every fake it creates so tests can
 * reach the callbacks the state passed in. Log events arrive through the log observer and are
 * queried by name. Fields such as settings, `launchAtLogin`, `settingsStore` and the onboarding
 * data must be set before `make()`. Most dependencies are lambdas that read harness fields at each
 * call, so those fields can still change afterwards.
 */
#pragma once

#include "app/AppEnvironment.h"
#include "app/ApplicationActivation.h"
#include "app/LaunchAtLogin.h"
#include "services/settings/SettingsStore.h"
#include "services/platform/WorkerPool.h"
#include "core/env/SettingsDomain.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/appserver/FakeServiceClock.h"
#include "services/platform/WorkerPool.h"
#include "support/TempDir.h"

#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <QCoreApplication>
#include <set>
#include <string>
#include <vector>

namespace tb::test {

// A reply the test hands out when it chooses: the awaiting coroutine resumes
// when the test calls `resolve` or `fail`.
template <class T> class PendingReply {
public:
    // The shared state is copied into the coroutine frame, so the frame still holds it while
    // suspended even if the `PendingReply` is moved or destroyed.
    QCoro::Task<T> wait() {
        auto state = state_;
        co_await state->wake.wait();
        // An error takes precedence; in that case `value` was never set.
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        co_return *state->value;
    }
    void resolve(T value) {
        // Only the first `resolve` or `fail` counts. Later calls are ignored, so the harness
        // destructor can fail every reply, including ones already resolved.
        if (!state_->wake.fired()) {
            state_->value = std::move(value);
            state_->wake.fire();
        }
    }
    void fail(std::exception_ptr error) {
        if (!state_->wake.fired()) {
            state_->error = std::move(error);
            state_->wake.fire();
        }
    }

private:
    // Holds either a value or an error, plus the one-shot wake-up the waiting coroutine blocks on.
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        WakeUp wake;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeRateLimitsFetcher final : public CodexRateLimitsFetching {
public:
    // Each call adds a new pending reply and returns its wait, so `replies[i]` answers the i-th
    // call. A deque keeps earlier replies at the same address as more are added.
    QCoro::Task<RateLimitsPayload> readRateLimits() override {
        ++calls;
        replies.emplace_back();
        return replies.back().wait();
    }
    int calls = 0;
    std::deque<PendingReply<RateLimitsPayload>> replies;
};

class FakeResetCreditsClient final : public CodexResetCreditsFetching {
public:
    QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() override {
        ++calls;
        replies.emplace_back();
        return replies.back().wait();
    }
    int calls = 0;
    std::deque<PendingReply<CodexResetCreditsSnapshot>> replies;
};

// Records starts, stops, polls (trigger and bypass flag) and interval updates, and answers every
// poll with the preset `outcome`.
class FakeCodexPoller final : public RateLimitPolling {
public:
    QCoro::Task<void> start() override {
        ++starts;
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        co_return;
    }
    QCoro::Task<RateLimitPoller::PollOutcome> pollOnce(std::string trigger, bool bypassMinimumGap) override {
        polls.emplace_back(std::move(trigger), bypassMinimumGap);
        co_return outcome;
    }
    QCoro::Task<void> updateInterval(std::chrono::seconds interval) override {
        intervals.push_back(interval);
        co_return;
    }
    int starts = 0;
    int stops = 0;
    std::vector<std::pair<std::string, bool>> polls;
    std::vector<std::chrono::seconds> intervals;
    // By default a poll reports it was skipped, with 10 seconds elapsed.
    RateLimitPoller::PollOutcome outcome{.kind = RateLimitPoller::PollOutcome::Kind::skipped,
                                         .skipReason = RateLimitPoller::SkipReason{.elapsedSeconds = 10}};
    // Set by the factory in `AppHarness::make` from the interval the state requested.
    std::chrono::seconds interval{0};
    // The state's snapshot callback, kept so a test can push readings in.
    LiveSourceFactories::SnapshotCallback onSnapshot;
};

class FakeClaudePoller final : public ClaudeUsagePolling {
public:
    QCoro::Task<void> start() override {
        ++starts;
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        co_return;
    }
    QCoro::Task<void> pollOnce(bool force) override {
        forcedPolls.push_back(force);
        co_return;
    }
    int starts = 0;
    int stops = 0;
    std::vector<bool> forcedPolls;
    LiveSourceFactories::ClaudeResultCallback onSnapshot;
    // The state's cooldown callback, called by tests with a cooldown end time.
    LiveSourceFactories::CooldownCallback onCooldownChange;
};

class FakeFileWatcher final : public ClaudeFileWatching {
public:
    // The result comes from `startSucceeds`, which `make` copies from `watcherStartSucceeds` when
    // the watcher is created.
    bool start() override {
        ++starts;
        return startSucceeds;
    }
    void stop() override { ++stops; }
    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;
    // The folders the state asked to watch, as passed to the factory.
    std::vector<std::filesystem::path> directories;
    std::function<void()> onChange;
};

// Only the capture time and, optionally, the reset-credit count are set; every other field keeps
// its default.
inline RateLimitSnapshot codexReading(std::chrono::system_clock::time_point capturedAt,
                                      std::optional<std::int64_t> resetCredits = std::nullopt) {
    RateLimitSnapshot snapshot;
    snapshot.capturedAt = capturedAt;
    snapshot.resetCreditsAvailable = resetCredits;
    return snapshot;
}

inline ClaudeUsageSnapshot claudeReading(std::chrono::system_clock::time_point capturedAt) {
    ClaudeUsageSnapshot snapshot;
    snapshot.capturedAt = capturedAt;
    return snapshot;
}

// A price-list entry with only its two main prices, in dollars per token.
inline LiteLLMEntry priceListEntry(const std::string& modelId, double input, double output) {
    return LiteLLMEntry{.modelId = modelId,
                        .provider = std::nullopt,
                        .inputCostPerToken = input,
                        .outputCostPerToken = output,
                        .cacheReadInputTokenCost = std::nullopt,
                        .cacheCreationInputTokenCost = std::nullopt,
                        .inputCostAbove200kTokens = std::nullopt,
                        .outputCostAbove200kTokens = std::nullopt,
                        .maxInputTokens = std::nullopt,
                        .maxOutputTokens = std::nullopt};
}

// A temporary home, settings and data folder, a fake clock, fakes behind every
// live seam, and the events the state writes.
class AppHarness {
public:
    // Every path the state might read (home, config, data, Codex home) points inside the temporary
    // directory. The standard settings domain is opened from that environment.
    AppHarness() {
        home = temp / "home";
        std::filesystem::create_directories(home);
        environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (temp / "config").string()},
                       {"XDG_DATA_HOME", (temp / "data").string()},
                       {"CODEX_HOME", (home / ".codex").string()},
                       {"PATH", "/usr/bin:/bin"}};
        settings = SettingsDomain::standard(environment);
        authorizationStore = std::make_unique<HistoryRootAuthorizationStore>(settings);
    }
    // The app goes first because its dependencies point at harness members such as `clock`,
    // `activation` and the stores. Pending fetcher replies and the held price list are then failed
    // so no waiting task outlives the test.
    ~AppHarness() {
        app.reset();
        // Replies still pending end now, so that no waiting task outlives the test.
        for (auto& reply : fetcher->replies) {
            reply.fail(std::make_exception_ptr(std::runtime_error("test ended")));
        }
        heldPriceList.fail(std::make_exception_ptr(std::runtime_error("test ended")));
        // Work still on the workers reports back before the test's objects go.
        WorkerPool::pool().waitForDone();
        drain();
        // Reset-credit replies are failed only after the first drain, so any reply added while
        // earlier work reported back is ended too.
        for (auto& reply : resetCredits->replies) {
            reply.fail(std::make_exception_ptr(std::runtime_error("test ended")));
        }
        drain();
    }

    // Writes to whatever domain `settings` holds at the time, which is why `enableQAMode` must
    // come first.
    void onboard(const std::set<std::string>& providers = {"codex", "claude"}) {
        settings->set("onboarding.providersDone", true);
        settings->set("settings.enabledProviders",
                      nlohmann::json(std::vector<std::string>(providers.begin(), providers.end())));
    }
    // QA mode with its own defaults suite; call before onboard().
    void enableQAMode() {
        environment["TALLYBROOK_QA_MODE"] = "1";
        environment["TALLYBROOK_QA_DEFAULTS_SUITE"] = "io.tallybrook.Tallybrook.qa-test";
        settings = SettingsDomain::named("io.tallybrook.Tallybrook.qa-test", environment);
    }

    // Lambdas that capture `this` read harness fields at each call. `onImportStart`,
    // `uninstallHooks` and `launchAtLogin` are copied now, and `settingsStore` is only used if it
    // is already set.
    AppEnvironment& make(bool startBackgroundTasks = false) {
        AppEnvironment::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.environment = [this] {
            return environment;
        };
        dependencies.arguments = [] {
            return Arguments{"tallybrook"};
        };
        dependencies.distribution = [this] {
            return channel;
        };
        dependencies.authorizations = [this]() -> const HistoryRootAuthorizationStore& {
            return *authorizationStore;
        };
        dependencies.isDashboardVisible = [this] {
            return dashboardVisible;
        };
        // A price list comes from `priceListSource` if set, otherwise from `heldPriceList` when
        // `holdPriceList` is on, otherwise from `priceList`. Every call counts in
        // `priceListFetches`.
        dependencies.fetchPriceList = [this]() -> QCoro::Task<std::vector<LiteLLMEntry>> {
            ++priceListFetches;
            if (priceListSource) {
                auto fetch = priceListSource();
                co_return co_await std::move(fetch);
            }
            if (holdPriceList) {
                auto wait = heldPriceList.wait();
                co_return co_await std::move(wait);
            }
            co_return priceList;
        };
        dependencies.logObserver = [this](const AppLogEvent& event) {
            events.push_back(event);
        };
        dependencies.onImportStart = onImportStart;
        dependencies.activation = &activation;
        // True if any open window is not excluded. For example, with open {"main","settings"} and
        // excluding {"main"}, "settings" makes it true.
        dependencies.hasVisibleWindow = [this](const std::set<std::string>& excluding) {
            for (const auto& id : openWindows) {
                if (!excluding.contains(id)) {
                    return true;
                }
            }
            return false;
        };
        if (launchAtLogin) {
            dependencies.launchAtLoginController = launchAtLogin;
        }
        if (settingsStore) {
            dependencies.settingsStore = [this]() -> SettingsStore& { return *settingsStore; };
        }
        dependencies.uninstall = uninstallHooks;
        auto& live = dependencies.liveSources;
        // The Codex poller comes from `codexPollerOverride` when set, otherwise a fake, unless
        // `realCodexPoller` leaves the default factory in place.
        if (codexPollerOverride) {
            live.makeCodexPoller = [this](std::shared_ptr<CodexRateLimitsFetching>, std::shared_ptr<DatabaseManager>,
                                          std::chrono::seconds, std::chrono::seconds,
                                          LiveSourceFactories::SnapshotCallback) { return codexPollerOverride(); };
        } else if (!realCodexPoller)
            live.makeCodexPoller = [this](std::shared_ptr<CodexRateLimitsFetching>,
                                          std::shared_ptr<DatabaseManager>, std::chrono::seconds interval,
                                          std::chrono::seconds,
                                          LiveSourceFactories::SnapshotCallback onSnapshot) {
                auto poller = std::make_shared<FakeCodexPoller>();
                poller->interval = interval;
                poller->onSnapshot = std::move(onSnapshot);
                codexPollers.push_back(poller);
                return poller;
            };
        // Claude pollers and file watchers are always fakes; each one is kept so a test can
        // inspect it or fire its callbacks.
        live.makeClaudePoller = [this](std::shared_ptr<DatabaseManager>, std::chrono::seconds,
                                       LiveSourceFactories::ClaudeResultCallback onSnapshot,
                                       LiveSourceFactories::CooldownCallback onCooldown) {
            auto poller = std::make_shared<FakeClaudePoller>();
            poller->onSnapshot = std::move(onSnapshot);
            poller->onCooldownChange = std::move(onCooldown);
            claudePollers.push_back(poller);
            return poller;
        };
        live.makeClaudeFileWatcher = [this](std::vector<std::filesystem::path> directories, double,
                                            std::shared_ptr<const SecurityScopedResourceAccessing>,
                                            std::function<void()> onChange) {
            auto watcher = std::make_shared<FakeFileWatcher>();
            watcher->startSucceeds = watcherStartSucceeds;
            watcher->directories = std::move(directories);
            watcher->onChange = std::move(onChange);
            watchers.push_back(watcher);
            return watcher;
        };
        // Counts the load, runs the test's hook inside it on the loading thread, and returns the
        // current `storedRateLimits`.
        live.loadLatestRateLimits = [this](DatabaseManager&) {
            ++storedRateLimitsLoads;
            if (duringStoredRateLimitsLoad) {
                duringStoredRateLimitsLoad();
            }
            return storedRateLimits;
        };
        live.loadLatestClaudeUsage = [this](DatabaseManager&) {
            return storedClaudeUsage;
        };
        // `appServer` replaces `fetcher` and `resetCreditsClient` replaces `resetCredits` when
        // set.
        app = std::make_unique<AppEnvironment>(appServer ? appServer : fetcher,
                                               resetCreditsClient
                                                   ? resetCreditsClient
                                                   : std::shared_ptr<CodexResetCreditsFetching>(resetCredits),
                                               startBackgroundTasks, std::move(dependencies));
        return *app;
    }

    // Runs the GUI thread's queue until it holds nothing more to do now.
    static void drain() {
        // A fixed 20 rounds: work that posts follow-up events settles within them, but anything
        // still re-posting after that stays queued.
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Runs the event loop (worker results included) until the condition holds.
    template <class Condition> static bool waitFor(Condition condition) {
        // Returns whether the condition was reached; a final `drain` still runs so follow-up
        // events settle either way.
        const bool reached = processEventsUntil(condition);
        drain();
        return reached;
    }
    bool scanSettled() {
        return waitFor([this] { return !app->isScanning(); });
    }

    // Scans every logged event in order, so `last` gives the latest match and `count` counts all
    // matches.
    std::vector<AppLogEvent> named(const std::string& name) const {
        std::vector<AppLogEvent> found;
        for (const auto& event : events) {
            if (event.event == name) {
                found.push_back(event);
            }
        }
        return found;
    }
    int count(const std::string& name) const { return static_cast<int>(named(name).size()); }
    std::optional<AppLogEvent> last(const std::string& name) const {
        auto found = named(name);
        return found.empty() ? std::nullopt : std::optional(found.back());
    }

    TempDir temp;
    std::filesystem::path home;
    Environment environment;
    std::shared_ptr<SettingsDomain> settings;
    std::unique_ptr<HistoryRootAuthorizationStore> authorizationStore;
    // The distribution channel the state is told it runs from.
    DistributionChannel channel = DistributionChannel::developerID;
    FakeServiceClock clock;
    std::shared_ptr<FakeRateLimitsFetcher> fetcher = std::make_shared<FakeRateLimitsFetcher>();
    // A real client of the live limits in place of `fetcher`, when set.
    std::shared_ptr<CodexRateLimitsFetching> appServer;
    std::shared_ptr<FakeResetCreditsClient> resetCredits = std::make_shared<FakeResetCreditsClient>();
    // When set, the state fetches reset credits through this client instead (a real one, say).
    std::shared_ptr<CodexResetCreditsFetching> resetCreditsClient;
    std::vector<std::shared_ptr<FakeCodexPoller>> codexPollers;
    std::vector<std::shared_ptr<FakeClaudePoller>> claudePollers;
    std::vector<std::shared_ptr<FakeFileWatcher>> watchers;
    bool watcherStartSucceeds = true;
    // The live-limits service's own poller over the fake fetcher.
    bool realCodexPoller = false;
    // Read at each call of `isDashboardVisible`, so tests can toggle it after `make()`.
    bool dashboardVisible = false;
    // Taskbar presence and the windows the state believes open.
    ApplicationActivation activation;
    std::set<std::string> openWindows;
    std::shared_ptr<LaunchAtLoginControlling> launchAtLogin;
    std::unique_ptr<SettingsStore> settingsStore;
    AppEnvironment::Dependencies::UninstallHooks uninstallHooks;
    // When set, replaces the Codex poller factory and ignores its arguments.
    std::function<std::shared_ptr<RateLimitPolling>()> codexPollerOverride;
    std::optional<RateLimitSnapshot> storedRateLimits;
    // Read on worker threads.
    std::atomic<int> storedRateLimitsLoads{0};
    // Runs inside each load of the stored rate limits, on its worker thread.
    std::function<void()> duringStoredRateLimitsLoad;
    std::optional<ClaudeUsageSnapshot> storedClaudeUsage;
    std::vector<LiteLLMEntry> priceList;
    // When set, the price list arrives only when the test resolves `heldPriceList`.
    bool holdPriceList = false;
    // The single reply behind held price-list fetches; the destructor fails it if still pending.
    PendingReply<std::vector<LiteLLMEntry>> heldPriceList;
    // Counts every fetch, whichever of the three sources serves it.
    int priceListFetches = 0;
    // Called on the worker as each import of a scan begins.
    std::function<void(const std::string& provider)> onImportStart;
    // When set, the price list comes from here (a real pricing source, say).
    std::function<QCoro::Task<std::vector<LiteLLMEntry>>()> priceListSource;
    // Every event the state logged, in order.
    std::vector<AppLogEvent> events;
    std::unique_ptr<AppEnvironment> app;
};

} // namespace tb::test
