#include "app/AppTestSupport.h"
#include "features/menubar/MenuBarContentModel.h"
#include "services/ratelimits/CodexResetCreditsClient.h"
#include "services/settings/SettingsStore.h"
#include "services/support/LoopbackHttpServer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;

// The popover's model over a real application state in a temporary home.
class MenuBarContentModelLiveTest : public ::testing::Test {
protected:
    void start(bool onboarded = true) {
        if (onboarded) {
            harness.onboard();
        }
        env = &harness.make();
        store = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        store->setLanguageSource([] { return std::optional(Language::english); });
        model.setQuitAction([this] { ++quits; });
        model.setEnvironment(env);
        model.setSettings(store.get());
    }
    void loadMenuBar() {
        env->refreshMenuBar(std::nullopt, "test", nullptr);
        ASSERT_TRUE(harness.waitFor([this] { return !env->isLoadingMenuBar(); }));
    }
    QString area() const { return model.content()["providerArea"].toString(); }
    // A reset-credits client whose address comes from the harness's settings,
    // as the application's comes from its own; with a Codex login in the home.
    std::shared_ptr<CodexResetCreditsClient> resetCreditsClientFromSettings(const std::string& backendBase) {
        const auto codexHome = harness.home / ".codex";
        std::filesystem::create_directories(codexHome);
        std::ofstream(codexHome / "auth.json") << R"({"tokens":{"access_token":"tok-1"}})";
        harness.settings->set(CodexResetCreditsClient::backendBaseSettingKey, backendBase);
        const auto settings = SettingsDomain::application(harness.environment, Arguments{"tallybrook"});
        CodexResetCreditsClient::Context context;
        context.environment = [this] {
            return harness.environment;
        };
        context.now = [this] {
            return harness.clock.now();
        };
        context.clock = &harness.clock;
        return std::make_shared<CodexResetCreditsClient>(
            [codexHome]() -> std::optional<std::filesystem::path> { return codexHome; },
            CodexResetCreditsClient::endpoint(*settings), CodexResetCreditsClient::platformFolderAccess,
            CodexResetCreditsClient::Loader{}, std::move(context));
    }
    QVariantMap codexTail() const {
        for (const QVariant& card : model.content()["cards"].toList()) {
            if (card.toMap()["label"] == "Codex") {
                return card.toMap()["tail"].toMap();
            }
        }
        return {};
    }

    test::AppHarness harness;
    AppEnvironment* env = nullptr;
    std::unique_ptr<SettingsStore> store;
    MenuBarContentModel model;
    int quits = 0;
};

// When the database cannot be opened no snapshot ever arrives; the row said
// "Loading…" for ever. It now says that loading failed, with the reason.
TEST_F(MenuBarContentModelLiveTest, AFailedLoadIsShownAsAFailureNotAsProgress) {
    // A file where the data folder should be: the database cannot be created.
    std::filesystem::create_directories(harness.temp / "data");
    std::ofstream(harness.temp / "data" / "Tallybrook") << "not a folder";
    start();
    EXPECT_EQ(area(), "loading");
    loadMenuBar();
    ASSERT_TRUE(env->lastError().has_value());
    EXPECT_FALSE(env->menuBarSnapshot().has_value());
    EXPECT_EQ(area(), "failure");
    EXPECT_EQ(model.content()["failureText"], "Couldn't load usage data");
    EXPECT_EQ(model.content()["failureDetail"].toString().toStdString(), *env->lastError());
    EXPECT_TRUE(model.content()["refreshEnabled"].toBool());
}

TEST_F(MenuBarContentModelLiveTest, TheLoadingRowTurnsIntoCards) {
    start();
    EXPECT_EQ(area(), "loading");
    loadMenuBar();
    EXPECT_EQ(area(), "cards");
    EXPECT_EQ(model.content()["cards"].toList().size(), 2);
}

TEST_F(MenuBarContentModelLiveTest, TheBackOffNoticeTicksOnTheClock) {
    start();
    loadMenuBar();
    env->startBackgroundPolling();
    harness.drain();
    ASSERT_FALSE(harness.claudePollers.empty());
    harness.claudePollers.back()->onCooldownChange(harness.clock.now() + milliseconds(90'500));
    harness.drain();
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 2 min");
    harness.clock.advance(seconds(31));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 1 min");
    harness.clock.advance(seconds(1));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 59s");
    harness.clock.advance(seconds(58));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 1s");
    harness.clock.advance(seconds(1));
    EXPECT_EQ(model.claudeNotice(), "");
    harness.clock.advance(seconds(5));
    EXPECT_EQ(harness.clock.pendingCount(), 0) << "the notice stops ticking once it is over";
}

// A scan reports progress file by file; the popover builds once per turn of
// the event loop, not once per report.
TEST_F(MenuBarContentModelLiveTest, ChangesInOneTurnBuildOnce) {
    start();
    loadMenuBar();
    int builds = 0;
    QObject::connect(&model, &MenuBarContentModel::contentChanged, [&] { ++builds; });
    for (int i = 0; i < 200; ++i) {
        emit env->scanProgressChanged();
    }
    EXPECT_EQ(builds, 0);
    harness.drain();
    EXPECT_EQ(builds, 1);
    emit env->isScanningChanged();
    EXPECT_EQ(model.content()["mode"], "content") << "a read before the turn ends sees the new values";
    harness.drain();
    EXPECT_EQ(builds, 2);
}

TEST_F(MenuBarContentModelLiveTest, ButtonsActOnTheStateOfTheirMoment) {
    start();
    std::vector<std::string> requested;
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    EXPECT_EQ(requested, (std::vector<std::string>{"dashboard"}));
    const auto refresh = harness.last("dashboard.refresh.start");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->trigger, "internal");
    model.openSettings();
    EXPECT_EQ(requested, (std::vector<std::string>{"dashboard", "settings"}));
    EXPECT_EQ(harness.count("dashboard.refresh.start"), 1) << "settings opens no dashboard refresh";
    model.openSetup();
    EXPECT_EQ(requested.size(), 2u) << "setup is only offered by the lock";
    model.quit();
    EXPECT_EQ(quits, 1);
    MenuBarWindowActions::setWindowRequester({});
}

TEST_F(MenuBarContentModelLiveTest, TheLockOffersOnlySetupAndQuit) {
    start(false);
    EXPECT_EQ(model.content()["mode"], "lock");
    std::vector<std::string> requested;
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    model.openSettings();
    model.refresh();
    model.openSetup();
    EXPECT_EQ(requested, (std::vector<std::string>{"onboarding"}));
    EXPECT_EQ(harness.count("refresh.all.start") + harness.count("dashboard.refresh.start"), 0);
    store->markProviderOnboardingDone();
    EXPECT_EQ(model.content()["mode"], "content") << "the lock gives way at once";
    MenuBarWindowActions::setWindowRequester({});
}

// The reset-credits address comes from the settings, as the application reads
// them, and is checked like every address that carries a token; what the
// backend answers reaches the popover, its failures the state's error text.
TEST_F(MenuBarContentModelLiveTest, ResetCreditsComeFromTheBackendTheSettingsName) {
    test::LoopbackHttpServer backend;
    harness.resetCreditsClient =
        resetCreditsClientFromSettings(backend.url("/backend-api/").toString().toStdString());
    const auto openPopover = [&] {
        harness.clock.advance(seconds(31));
        env->refreshAll(true, "popover");
        ASSERT_TRUE(harness.waitFor([&] { return !env->isRefreshingCodexResetCredits(); }));
        ASSERT_TRUE(harness.scanSettled());
    };

    harness.onboard({"codex"});
    start(false);
    loadMenuBar();
    backend.respondWith(200, R"({"credits":[{"status":"available","expires_at":"2030-01-02T00:00:00Z"},
                                            {"status":"available","expires_at":"2030-01-01T00:00:00Z"}]})");
    openPopover();
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.requests().front().target, "/backend-api/wham/rate-limit-reset-credits");
    EXPECT_EQ(backend.requests().front().headers.value("authorization"), "Bearer tok-1");
    EXPECT_FALSE(env->lastCodexResetCreditsError());
    EXPECT_EQ(codexTail()["resetCredits"].toMap()["countText"], "2 available");

    const std::string longBody(200, 'x');
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"an HTTP error shows its status and the start of its body", 401, longBody,
         "Codex reset credits HTTP 401: " + std::string(120, 'x')},
        {"a body that is not JSON is malformed", 200, "<html>", "malformed Codex reset credits response: "},
    };
    for (const auto& c : cases) {
        backend.respondWith(c.status, QByteArray::fromStdString(c.body));
        openPopover();
        ASSERT_TRUE(env->lastCodexResetCreditsError()) << c.name;
        EXPECT_EQ(env->lastCodexResetCreditsError()->substr(0, c.error.size()), c.error) << c.name;
        EXPECT_EQ(codexTail()["resetCredits"].toMap()["countText"], "2 available")
            << c.name << ": the last good reading stays";
    }

    // A backend that never answers is cut off by the state's own bound.
    backend.setHandler([](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Response response;
        response.hold = true;
        return response;
    });
    harness.clock.advance(seconds(31));
    env->refreshAll(true, "popover");
    ASSERT_TRUE(harness.waitFor([&] { return backend.requests().size() == 4; }));
    harness.clock.advance(seconds(10));
    ASSERT_TRUE(harness.waitFor([&] { return !env->isRefreshingCodexResetCredits(); }));
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(env->lastCodexResetCreditsError(), "refreshCodexResetCredits timed out after 10s");
}

// The token goes only over https, or plain http to this machine: a setting
// that names anything else is refused before a byte is sent.
TEST_F(MenuBarContentModelLiveTest, AResetCreditsBackendThatMayNotCarryTheTokenIsRefused) {
    test::LoopbackHttpServer backend;
    backend.respondWith(200, "{}");
    const std::string local = "127.0.0.1:" + std::to_string(backend.url().port());
    const std::string refused[] = {"http://chatgpt.example/backend-api", "ftp://" + local + "/backend-api",
                                   "http://user:secret@" + local + "/backend-api", "not an address"};
    for (const std::string& base : refused) {
        auto client = resetCreditsClientFromSettings(base);
        auto outcome = test::start(client->fetchResetCredits());
        ASSERT_TRUE(harness.waitFor([&] { return outcome->done; })) << base;
        auto error = outcome->errorAs<CodexResetCreditsClient::FetchError>();
        ASSERT_TRUE(error) << base;
        EXPECT_EQ(error->kind(), CodexResetCreditsClient::FetchError::Kind::transport) << base;
        EXPECT_NE(std::string(error->what()).find("https is required"), std::string::npos) << error->what();
        EXPECT_EQ(std::string(error->what()).find("secret"), std::string::npos) << error->what();
    }
    EXPECT_TRUE(backend.requests().empty());
}

} // namespace
} // namespace tb
