/*
 * Tests FeedUpdater against a per-user install in a temporary home, with versions/0.3.0 and a
 * relative current link. A signed feed and a tar.gz archive are served from a loopback server
 * through the routes map. Each test builds the updater with make() and starts a check. It then
 * pumps the event loop until the recording driver has seen a given callback number. It inspects
 * the callback order, the host counters, the current link and the hidden entries left in
 * .downloads and versions. The fake clock drives time-outs and scheduled checks, so no test waits
 * in real time.
 */
#include "services/updater/FeedUpdater.h"

#include "core/env/SettingsDomain.h"
#include "services/appserver/FakeServiceClock.h"
#include "services/support/LoopbackHttpServer.h"
#include "services/updater/UpdateFeed.h"
#include "services/updater/UpdaterFactory.h"
#include "services/updater/UpdaterTestSupport.h"
#include "support/TempDir.h"
#include "support/UnprivilegedChild.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <sys/wait.h>
#include <unistd.h>

namespace tb::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::TarEntry;

// Members are built in declaration order, so home exists before root and record, and the server
// exists before settings reads its URL.
class FeedUpdaterTest : public ::testing::Test {
public:
    test::TempDir home;
    fs::path root = home.path() / ".local/opt/Tallybrook";
    fs::path record = home.path() / "relaunched";
    test::SigningKey key;
    test::FakeServiceClock clock;
    test::LoopbackHttpServer server;
    test::RecordingDriver driver;
    test::RecordingHost host;
    std::shared_ptr<SettingsDomain> settings;
    // Keyed by request target. The handler copies the matching Response when each request arrives,
    // so changing an entry affects only later requests. A target with no entry gets 404.
    std::map<QByteArray, test::LoopbackHttpServer::Response> routes;
    std::string archive;
    json item;
    std::unique_ptr<FeedUpdater> updater;
    FeedUpdaterConfiguration configuration;

    FeedUpdaterTest() {
        // The running copy's program exits at once, so it does nothing if started.
        test::writeFile(root / "versions/0.3.0/bin/tallybrook", "#!/bin/sh\nexit 0\n", 0755);
        test::writeFile(root / "versions/0.3.0/Info.json", R"({"CFBundleShortVersionString": "0.3.0"})");
        fs::create_symlink("versions/0.3.0", root / "current");
        // Gives every real folder, and the home itself, mode 0755, so each test starts from known
        // permissions. Symlinks are skipped.
        for (auto it = fs::recursive_directory_iterator(home.path());
             it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && !it->is_symlink()) {
                ::chmod(it->path().c_str(), 0755);
            }
        }
        ::chmod(home.path().c_str(), 0755);
        settings = SettingsDomain::atPath(home.path() / "settings.json");
        // With automatic checks off, no scheduled check fires unless a test turns them on.
        settings->set(FeedUpdater::automaticChecksKey, false);
        settings->set("TBFeedURL", server.url("/feed.json").toString().toStdString());
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            const auto route = routes.find(request.target);
            return route != routes.end() ? route->second : test::LoopbackHttpServer::Response{404, {}, {}};
        });
        // Every test starts with version 0.4.0 on offer.
        setArchive(updateEntries("0.4.0"));
        configuration.install = InstallLocation{root};
        configuration.runningVersion = "0.3.0";
        configuration.architecture = "x86_64";
        configuration.publicKey = key.publicKey;
        configuration.settings = settings;
        configuration.clock = &clock;
        // A minimal PATH that still lets the relaunched script find mv.
        configuration.relaunchEnvironment = {{"PATH", "/usr/bin:/bin"}};
        // The relaunched script writes this number into record, which
        // InstallsAFoundUpdateAndStartsTheNewCopy reads back as "4242\n".
        configuration.processId = 4242;
    }

    ~FeedUpdaterTest() override {
        // The updater goes first, and the deferred deletes are flushed, so objects it queued with
        // deleteLater go before the server and the temporary home.
        updater.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The files of a version whose program records the predecessor it was
    // started for.
    std::vector<TarEntry> updateEntries(const std::string& version, const std::string& infoVersion = "") {
        // Writing to a .tmp file and then renaming it means record appears only with its full
        // content, so a waiter that sees it exist reads a whole line.
        const std::string script = "#!/bin/sh\necho \"$TB_PREDECESSOR_PID\" > '" + record.string() +
                                   ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
        // infoVersion lets a case make Info.json disagree with the announced version, as the
        // "wrong version file" case does with 9.9.9.
        return {{"bin/", TarEntry::folder, "", "", 0755},
                {"bin/tallybrook", TarEntry::file, script, "", 0755},
                {"share/notes.txt", TarEntry::file, "new files of " + version},
                {"Info.json", TarEntry::file,
                 json({{"CFBundleShortVersionString", infoVersion.empty() ? version : infoVersion}}).dump()}};
    }

    // Serves `bytes` as the archive the feed announces (length, hash and
    // signature of `announced`, the served bytes by default).
    void setArchive(const std::vector<TarEntry>& entries) {
        // The length, hash and signature are taken from these exact bytes, so later edits to the
        // route body make the download disagree with the announcement. item is always reset to
        // version 0.4.0, so tests offering another version change item afterwards and call serve()
        // again.
        archive = test::makeTarGz(entries);
        item = {{"version", "0.4.0"},
                {"displayVersion", "0.4"},
                {"architecture", "x86_64"},
                {"notes", "<p>Faster.</p>"},
                {"enclosure",
                 {{"url", server.url("/update.tar.gz").toString().toStdString()},
                  {"length", archive.size()},
                  {"sha256", test::sha256Hex(archive)},
                  {"signature", key.sign(archive)}}}};
        serve();
    }

    // Assigning whole Responses also clears any hold or stallAfter left on these routes. A given
    // feed string is served verbatim instead of a freshly signed one.
    void serve(std::optional<std::string> feed = std::nullopt) {
        routes["/feed.json"] = {
            200, {}, QByteArray::fromStdString(feed.value_or(key.signFeed({{"items", {item}}})))};
        routes["/update.tar.gz"] = {200, {}, QByteArray::fromStdString(archive)};
    }

    FeedUpdater& make() {
        // Replaces, and so destroys, any earlier updater.
        updater = std::make_unique<FeedUpdater>(configuration, driver, host);
        return *updater;
    }

    bool waitFor(int callback) {
        return test::processEventsUntil([&] { return driver.saw(callback); });
    }

    // Collects entries whose names start with '.' in the downloads and versions folders, such as
    // partial downloads or an unpacked copy kept for later.
    std::vector<fs::path> leftovers() {
        std::vector<fs::path> found;
        for (const auto& folder : {root / ".downloads", root / "versions"}) {
            if (!fs::exists(folder)) {
                continue;
            }
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().front() == '.') {
                    found.push_back(entry.path());
                }
            }
        }
        return found;
    }
};

TEST_F(FeedUpdaterTest, InstallsAFoundUpdateAndStartsTheNewCopy) {
    std::optional<fs::perms> downloadMode;
    // Captures the mode of the download file the first time callback 10 fires, while it is being
    // written.
    driver.observer = [&](int callback) {
        if (callback == 10 && !downloadMode) {
            for (const auto& entry : fs::directory_iterator(root / ".downloads")) {
                downloadMode = entry.status().permissions();
            }
        }
    };
    // With no preset answer at the ready step, the test can inspect the state before it chooses.
    driver.onReady = std::nullopt;
    auto& updater = make();
    updater.checkForUpdates();
    // A check in progress blocks another one until callback 13.
    EXPECT_FALSE(updater.canCheckForUpdates());
    ASSERT_TRUE(waitFor(13));
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_EQ(driver.found->version, "0.4.0");
    EXPECT_EQ(driver.found->displayVersion, "0.4");
    EXPECT_TRUE(driver.foundStage->userInitiated);
    EXPECT_EQ(driver.expectedLength, archive.size());
    EXPECT_EQ(driver.receivedBytes, archive.size());
    EXPECT_EQ(downloadMode, fs::perms(0600));
    EXPECT_EQ(driver.extraction.back(), 1.0);
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.3.0"); // nothing swapped before the choice

    // The install choice leads to the full sequence checked below, which ends with 16.
    driver.readyReply(UpdateChoice::install);
    ASSERT_TRUE(waitFor(16));
    EXPECT_EQ(driver.calls, (std::vector<int>{2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(host.prepared, 1);
    EXPECT_EQ(host.quit, 1);
    EXPECT_EQ(host.resumed, 0);
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.4.0");
    EXPECT_EQ(test::readFile(root / "current/share/notes.txt"), "new files of 0.4.0");
    EXPECT_TRUE(fs::exists(root / "versions/0.3.0/bin/tallybrook")); // the running copy keeps its files
    // The new copy starts asynchronously, so the test waits for its record to appear.
    ASSERT_TRUE(test::processEventsUntil([&] { return fs::exists(record); }));
    EXPECT_EQ(test::readFile(record), "4242\n");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::is_empty(root / ".downloads"));
}

// The window closed on a verified, unpacked update: the install button then
// installs that copy, without a new check or a second download.
TEST_F(FeedUpdaterTest, AReadyUpdateWhoseWindowClosedIsInstalledWithoutASecondDownload) {
    int downloads = 0;
    // Counts archive downloads, adding 1 for each request whose target is the archive.
    server.setHandler([this, &downloads](const test::LoopbackHttpServer::Request& request) {
        downloads += request.target == "/update.tar.gz";
        const auto route = routes.find(request.target);
        return route != routes.end() ? route->second : test::LoopbackHttpServer::Response{404, {}, {}};
    });
    driver.onReady = UpdateChoice::dismiss;
    auto& updater = make();
    // Returns false while no unpacked copy is kept.
    EXPECT_FALSE(updater.installStagedUpdate()); // nothing kept yet
    int stagedChanges = 0;
    QObject::connect(&updater, &Updater::stagedUpdateChanged, [&] { ++stagedChanges; });
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(16));
    EXPECT_TRUE(updater.hasStagedUpdate());
    EXPECT_EQ(stagedChanges, 1);
    // The kept copy is the one hidden entry under versions.
    EXPECT_EQ(leftovers().size(), 1u); // the unpacked copy
    EXPECT_TRUE(updater.canCheckForUpdates());

    // The real driver keeps its answers for the buttons.
    driver.onFound = std::nullopt;
    driver.onReady = std::nullopt;
    driver.calls.clear();
    // Reopens at the found step with downloaded set. The sequence then skips callbacks 8 through
    // 12, and downloads stays 1.
    ASSERT_TRUE(updater.installStagedUpdate());
    EXPECT_EQ(driver.foundStage->downloaded, true);
    EXPECT_EQ(driver.found->version, "0.4.0");
    ASSERT_TRUE(waitFor(16));
    EXPECT_EQ(driver.calls, (std::vector<int>{3, 13, 14, 15, 16}));
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(host.quit, 1);
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.4.0");
    EXPECT_EQ(test::readFile(root / "current/share/notes.txt"), "new files of 0.4.0");
    EXPECT_FALSE(updater.hasStagedUpdate());
    EXPECT_TRUE(leftovers().empty());
}

// The kept copy answers a new check for the same version at once, and goes
// when a newer version supersedes it or the updater ends with the application.
TEST_F(FeedUpdaterTest, AKeptUpdateIsReofferedUntilSupersededOrTheApplicationQuits) {
    int downloads = 0;
    server.setHandler([this, &downloads](const test::LoopbackHttpServer::Request& request) {
        downloads += request.target == "/update.tar.gz";
        const auto route = routes.find(request.target);
        return route != routes.end() ? route->second : test::LoopbackHttpServer::Response{404, {}, {}};
    });
    driver.onReady = UpdateChoice::dismiss;
    auto& updater = make();
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(16));
    ASSERT_EQ(leftovers().size(), 1u);
    const fs::path kept = leftovers().front();

    // Check Now, same version: ready again from the kept copy. The driver
    // keeps its answers, as the real one does.
    driver.calls.clear();
    driver.onFound = std::nullopt;
    driver.onReady = std::nullopt;
    updater.checkForUpdates();
    // The same version is answered from the kept copy with {2, 3, 13}, with no new download.
    ASSERT_TRUE(test::processEventsUntil([&] { return driver.saw(13); }));
    EXPECT_EQ(driver.calls, (std::vector<int>{2, 3, 13}));
    EXPECT_TRUE(driver.foundStage->downloaded);
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(fs::exists(kept));
    driver.readyReply(UpdateChoice::dismiss);
    EXPECT_TRUE(updater.hasStagedUpdate());
    EXPECT_TRUE(fs::exists(kept));

    // A newer version supersedes it: the kept copy goes once it is offered.
    setArchive(updateEntries("0.5.0"));
    item["version"] = "0.5.0";
    item["displayVersion"] = "0.5";
    serve();
    driver.calls.clear();
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(driver.found->version, "0.5.0");
    EXPECT_FALSE(driver.foundStage->downloaded);
    // Offering 0.5.0 removes the 0.4.0 copy before any answer is given.
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(updater.hasStagedUpdate());

    // Downloaded and closed on "ready" in its turn, then the application quits.
    driver.onReady = UpdateChoice::dismiss;
    // Answering install at found downloads 0.5.0. The preset dismiss then closes at ready and
    // keeps it.
    driver.foundReply(UpdateChoice::install);
    ASSERT_TRUE(waitFor(16));
    EXPECT_EQ(downloads, 2);
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_TRUE(updater.hasStagedUpdate());
    // Destroying the updater removes the kept copy and leaves current on 0.3.0.
    this->updater.reset();
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.3.0");
}

TEST_F(FeedUpdaterTest, EveryFailureIsReportedWithTheInstallLeftAsItWas) {
    if (test::ranAgainUnprivileged()) {
        return;
    }
    const test::SigningKey otherKey;
    struct Case {
        const char* name;
        std::function<void(FeedUpdaterTest&)> arrange;
        int callback;
        std::string text; // the start of the reported text
        std::function<void(FeedUpdaterTest&)> whileRunning = nullptr;
        // The start of the Chinese text, where the system's reason is part of it.
        std::string chinese = {};
    };
    // Appends extra entries to a valid 0.4.0 tree and serves it, so only the extra entry is at
    // fault.
    auto entries = [](FeedUpdaterTest& t, std::vector<TarEntry> extra) {
        auto all = t.updateEntries("0.4.0");
        all.insert(all.end(), extra.begin(), extra.end());
        t.setArchive(all);
    };
    const std::vector<Case> cases = {
        {"feed signature bad",
         [](FeedUpdaterTest& t) {
             std::string feed = t.key.signFeed({{"items", {t.item}}});
             // Turns the first "0.4" into "9.4" in the signed text, so the content no longer
             // matches its signature.
             feed[feed.find("0.4")] = '9';
             t.serve(feed);
         },
         7, "The update feed's signature is not valid."},
        {"feed signed with another key",
         [&](FeedUpdaterTest& t) {
             t.serve(otherKey.signFeed({{"items", {t.item}}}));
         },
         7, "The update feed's signature is not valid."},
        {"feed 404", [](FeedUpdaterTest& t) { t.routes.erase("/feed.json"); }, 7,
         "The update feed could not be loaded: the server answered 404."},
        {"feed too long",
         [](FeedUpdaterTest& t) {
             // Ten bytes over UpdateFeed::maximumBytes.
             t.routes["/feed.json"].body = QByteArray(UpdateFeed::maximumBytes + 10, ' ');
         },
         7, "The update feed is larger than 1 MiB."},
        {"feed times out", [](FeedUpdaterTest& t) { t.routes["/feed.json"].hold = true; }, 7,
         "The update feed did not arrive within 60 s.",
         [](FeedUpdaterTest& t) {
             t.clock.advance(61s);
         }},
        {"archive 404", [](FeedUpdaterTest& t) { t.routes.erase("/update.tar.gz"); }, 7,
         "The update could not be downloaded: the server answered 404."},
        {"archive refused",
         [](FeedUpdaterTest& t) {
             // A port nothing listens on: the connection is refused.
             QTcpServer closed;
             // Binds a free port and releases it, so connecting to that port is refused.
             ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
             QUrl url(QStringLiteral("http://127.0.0.1/update.tar.gz"));
             url.setPort(closed.serverPort());
             closed.close();
             t.item["enclosure"]["url"] = url.toString().toStdString();
             t.serve();
         },
         7, "The update could not be downloaded: the server refused the connection.", nullptr,
         "无法下载更新：服务器拒绝了连接"},
        {"archive hash wrong",
         [](FeedUpdaterTest& t) {
             t.item["enclosure"]["sha256"] = test::sha256Hex("something else");
             t.serve();
         },
         7, "The downloaded update does not match its checksum."},
        {"archive signed with another key",
         [&](FeedUpdaterTest& t) {
             t.item["enclosure"]["signature"] = otherKey.sign(t.archive);
             t.serve();
         },
         7, "The update's signature is not valid."},
        {"archive truncated", [](FeedUpdaterTest& t) { t.routes["/update.tar.gz"].body.chop(10); }, 7,
         "The downloaded update is shorter than announced."},
        {"archive too long",
         [](FeedUpdaterTest& t) { t.routes["/update.tar.gz"].body.append(QByteArray(10, 'x')); }, 7,
         "The downloaded update is longer than announced."},
        {"archive stalls", [](FeedUpdaterTest& t) { t.routes["/update.tar.gz"].stallAfter = 100; }, 7,
         "The update download stalled for 60 s.",
         [](FeedUpdaterTest& t) {
             if (t.driver.saw(10)) {
                 t.clock.advance(61s);
             }
         }},
        {"entry with an absolute path",
         [&](FeedUpdaterTest& t) {
             entries(t, {{"/tmp/evil", TarEntry::file, "x"}});
         },
         7, "The update could not be unpacked: the entry \"/tmp/evil\" has an absolute path."},
        {"entry with ..",
         [&](FeedUpdaterTest& t) {
             entries(t, {{"bin/../../evil", TarEntry::file, "x"}});
         },
         7, "The update could not be unpacked: the entry \"bin/../../evil\" leaves the update folder."},
        {"link out",
         [&](FeedUpdaterTest& t) {
             entries(t, {{"share/home", TarEntry::symlink, "", "../../../.."}});
         },
         7, "The update could not be unpacked: the link \"share/home\" points outside the update."},
        {"hard link",
         [&](FeedUpdaterTest& t) {
             entries(t, {{"bin/copy", TarEntry::hardlink, "", "bin/tallybrook"}});
         },
         7, "The update could not be unpacked: the entry \"bin/copy\" is a hard link."},
        {"device",
         [&](FeedUpdaterTest& t) {
             entries(t, {{"dev", TarEntry::device}});
         },
         7, "The update could not be unpacked: the entry \"dev\" is a device, FIFO or socket."},
        {"oversize",
         [&](FeedUpdaterTest& t) {
             // 64 × 1024 = 65536 bytes, so the 100,000-byte file exceeds the limit.
             t.configuration.extractionLimits.maximumTotalBytes = 64 * 1024;
             entries(t, {{"share/big", TarEntry::file, std::string(100'000, 'x')}});
         },
         7, "The update could not be unpacked: the update unpacks to more than 65536 bytes."},
        {"wrong version file", [](FeedUpdaterTest& t) { t.setArchive(t.updateEntries("0.4.0", "9.9.9")); }, 7,
         "The unpacked update is version 9.9.9, not the announced 0.4.0."},
        {"read-only versions folder",
         [](FeedUpdaterTest& t) { ::chmod((t.root / "versions").c_str(), 0555); }, 7,
         "The update could not be unpacked: no folder can be made in ", nullptr, "无法解压更新：无法在 "},
        {"failed swap",
         [](FeedUpdaterTest& t) {
             // Makes root read-only just before the ready step, so switching current fails with
             // the system's permission error.
             t.host.beforeReady = [&t] {
                 ::chmod(t.root.c_str(), 0555);
             };
         },
         7, "The new version could not be made current: Permission denied.", nullptr,
         "无法启用新版本：没有权限。"},
        {"failed start",
         [](FeedUpdaterTest& t) {
             auto files = t.updateEntries("0.4.0");
             // Index 1 is bin/tallybrook. Its interpreter does not exist, so starting the new copy
             // fails.
             files[1].content = "#!/nonexistent/interpreter\n";
             t.setArchive(files);
         },
         7, "The new version could not be started: "},
        {"equal version",
         [](FeedUpdaterTest& t) {
             // A version not newer than the running 0.3.0, even from a validly signed feed, ends
             // with callback 6 instead of an offer.
             t.item["version"] = "0.3.0";
             t.serve();
         },
         6, "Tallybrook 0.3.0 is the newest version available."},
        {"older version (a replayed feed)",
         [](FeedUpdaterTest& t) {
             t.item["version"] = "0.2.9";
             t.serve();
         },
         6, "Tallybrook 0.3.0 is the newest version available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh routes, counters, archive and extraction limits, so one
        // case's arrangement cannot leak into the next.
        routes.clear();
        host = {};
        driver = {};
        setArchive(updateEntries("0.4.0"));
        configuration.extractionLimits = {};
        c.arrange(*this);
        auto before = test::snapshotTree(root);
        // Removed from both snapshots, since the downloads folder may be created during a case.
        before.erase(".downloads"); // the private downloads folder may be made, and stays empty
        auto& updater = make();
        updater.checkForUpdates();
        ASSERT_TRUE(test::processEventsUntil([&] {
            // whileRunning runs on every poll, so it can move the clock once the right stage has
            // begun.
            if (c.whileRunning) {
                c.whileRunning(*this);
            }
            return driver.saw(16);
        }));
        EXPECT_EQ(driver.count(c.callback), 1);
        // Exactly one of callbacks 6 and 7 is seen, whichever the case expects.
        EXPECT_FALSE(driver.saw(c.callback == 7 ? 6 : 7));
        EXPECT_FALSE(driver.saw(15));
        ASSERT_EQ(driver.errors.size(), 1u);
        // Compares only the start of the message, since some messages end with a path or system
        // reason that varies.
        EXPECT_EQ(driver.errors[0].substr(0, c.text.size()), c.text) << driver.errors[0];
        // The window shows the same message in Chinese in the Chinese interface.
        ASSERT_EQ(driver.chineseErrors.size(), 1u);
        EXPECT_TRUE(std::any_of(driver.chineseErrors[0].begin(), driver.chineseErrors[0].end(),
                                [](char byte) {
                                    const auto lead = static_cast<unsigned char>(byte);
                                    return lead >= 0xE4 && lead <= 0xE9; // a Han character
                                }))
            << driver.chineseErrors[0];
        // The Chinese message carries neither English wording nor the system's English reason.
        EXPECT_EQ(driver.chineseErrors[0].find("The "), std::string::npos) << driver.chineseErrors[0];
        EXPECT_EQ(driver.chineseErrors[0].find("Permission denied"), std::string::npos)
            << driver.chineseErrors[0];
        // An empty expected prefix matches any text.
        EXPECT_EQ(driver.chineseErrors[0].substr(0, c.chinese.size()), c.chinese) << driver.chineseErrors[0];
        EXPECT_EQ(driver.calls.back(), 16);
        EXPECT_EQ(host.quit, 0);
        EXPECT_EQ(host.resumed, host.prepared); // an install that began is undone
        auto after = test::snapshotTree(root);
        after.erase(".downloads");
        EXPECT_EQ(after, before);
        ::chmod(root.c_str(), 0755);
        ::chmod((root / "versions").c_str(), 0755);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_FALSE(fs::exists(record));
        EXPECT_TRUE(updater.canCheckForUpdates());
        this->updater.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FeedUpdaterTest, FetchesReleaseNotesThatLiveAtTheirOwnAddress) {
    struct Case {
        const char* name;
        test::LoopbackHttpServer::Response notes;
        std::vector<int> tail; // the callbacks after 3
        std::string reported;
        bool dismissFirst = false;
    };
    const Case cases[] = {
        {"notes arrive", {200, {}, "<p>Notes</p>"}, {4}, "<p>Notes</p>"},
        {"notes missing",
         {404, {}, {}},
         {5},
         "The release notes could not be loaded: the server answered 404."},
        {"notes over 1 MiB",
         {200, {}, QByteArray(1024 * 1024 + 1, 'x')},
         {5},
         "The release notes are larger than 1 MiB."},
        {"session over before they arrive", {200, {}, {}, true}, {16}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = {};
        driver.onFound = std::nullopt;
        // Moves the notes from inline text to their own address on the loopback server.
        item.erase("notes");
        item["notesURL"] = server.url("/notes.html").toString().toStdString();
        serve();
        routes["/notes.html"] = c.notes;
        auto& updater = make();
        updater.checkForUpdates();
        ASSERT_TRUE(waitFor(3));
        if (c.dismissFirst) {
            // The held notes request keeps the session open. Once the server has seen at least two
            // requests, dismissing ends the session before any notes callback can come.
            ASSERT_TRUE(test::processEventsUntil([&] { return server.requests().size() >= 2; }));
            driver.foundReply(UpdateChoice::dismiss);
        } else {
            ASSERT_TRUE(test::processEventsUntil([&] { return driver.saw(4) || driver.saw(5); }));
        }
        // Extra event-loop rounds let any late callback show up before the tail is compared.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        // Skips the first two calls, leaving those after callback 3.
        const std::vector<int> tail(driver.calls.begin() + 2, driver.calls.end());
        EXPECT_EQ(tail, c.tail);
        if (driver.saw(4)) {
            EXPECT_EQ(driver.notes.at(0), c.reported);
        }
        if (driver.saw(5)) {
            EXPECT_EQ(driver.notesFailures.at(0), c.reported);
        }
        this->updater.reset();
    }
}

TEST_F(FeedUpdaterTest, ChecksDailyOnceAllowedAndPassesOverASkippedVersion) {
    // With the setting absent, start() asks the driver (callback 1), and the preset answer turns
    // checks on.
    settings->remove(FeedUpdater::automaticChecksKey);
    driver.onFound = UpdateChoice::skip;
    auto& updater = make();
    int automaticChanged = 0;
    QObject::connect(&updater, &Updater::automaticallyChecksForUpdatesChanged, [&] { ++automaticChanged; });
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.start();
    EXPECT_EQ(driver.calls, std::vector<int>{1}); // the first run asks
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    // The change notice is queued, so it arrives only after the event loop runs.
    EXPECT_EQ(automaticChanged, 0); // heard after the call
    QCoreApplication::processEvents();
    EXPECT_EQ(automaticChanged, 1);

    // One second on reaches the first scheduled check.
    clock.advance(1s);
    ASSERT_TRUE(waitFor(16));
    // A scheduled check shows what it found, not that it began.
    EXPECT_EQ(driver.calls, (std::vector<int>{1, 3, 16}));
    EXPECT_FALSE(driver.foundStage->userInitiated);
    EXPECT_EQ(settings->stringValue(FeedUpdater::skippedVersionKey), "0.4.0");
    ASSERT_TRUE(updater.lastUpdateCheckDate());
    EXPECT_EQ(*updater.lastUpdateCheckDate(), clock.now() - 1s);

    // The next one a day later; the skipped version is passed over quietly.
    clock.advance(23h);
    EXPECT_EQ(server.requests().size(), 1u);
    clock.advance(1h);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return server.requests().size() == 2 && updater.canCheckForUpdates(); }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // The scheduled check found 0.4.0 again, but being skipped it was not offered, so callback 3
    // stays at one.
    EXPECT_EQ(driver.count(3), 1);

    // The user's own check still offers it; a second check then brings the
    // session forward instead.
    driver.onFound = std::nullopt;
    updater.checkForUpdates();
    ASSERT_TRUE(test::processEventsUntil([&] { return driver.count(3) == 2; }));
    // A second check while the found window is open only calls 17, and no new session starts.
    updater.checkForUpdates();
    EXPECT_EQ(driver.calls.back(), 17);
    driver.foundReply(UpdateChoice::dismiss);
    EXPECT_EQ(driver.calls.back(), 16);

    // Off: no more scheduled checks.
    updater.setAutomaticallyChecksForUpdates(false);
    // Three days pass, and the request count stays at the three already made.
    clock.advance(72h);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(FeedUpdaterTest, AScheduledCheckWithoutNewsOrWithAFailureStaysQuiet) {
    settings->set(FeedUpdater::automaticChecksKey, true);
    // The same version as the running copy means there is no news. routes.clear() then makes the
    // second scheduled check fail with 404.
    item["version"] = "0.3.0";
    serve();
    auto& updater = make();
    updater.start();
    clock.advance(1s);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return server.requests().size() == 1 && updater.canCheckForUpdates(); }));
    routes.clear();
    clock.advance(24h);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return server.requests().size() == 2 && updater.canCheckForUpdates(); }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // Neither the no-news result nor the failure reaches the driver.
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(FeedUpdaterTest, CancellingStopsTheCheckOrTheDownloadAndRemovesTheFile) {
    for (const bool duringDownload : {false, true}) {
        SCOPED_TRACE(duringDownload ? "download" : "check");
        driver = {};
        // The first pass holds the feed request. The second serves the feed and stalls the archive
        // after 100 bytes.
        routes["/feed.json"].hold = !duringDownload;
        routes["/update.tar.gz"].stallAfter = 100;
        auto& updater = make();
        updater.checkForUpdates();
        ASSERT_TRUE(waitFor(duringDownload ? 10 : 2));
        if (!duringDownload) {
            // Waits until the feed request has reached the server, so the cancel hits a request in
            // flight.
            ASSERT_TRUE(test::processEventsUntil([&] { return !server.requests().empty(); }));
        }
        driver.cancellation();
        driver.cancellation(); // answers once
        EXPECT_EQ(driver.calls.back(), 16);
        EXPECT_EQ(driver.count(16), 1);
        EXPECT_TRUE(updater.canCheckForUpdates());
        EXPECT_TRUE(leftovers().empty());
        if (fs::exists(root / ".downloads")) {
            EXPECT_TRUE(fs::is_empty(root / ".downloads"));
        }
        // 120 s passes both 60 s limits, and no late time-out callback follows the cancel.
        clock.advance(120s);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(driver.calls.back(), 16);
        this->updater.reset();
        // Restores plain responses on both routes for the next pass.
        serve();
    }
}

TEST_F(FeedUpdaterTest, EachAnswerCountsOnceAndOnlyForItsOwnSession) {
    driver.onFound = std::nullopt;
    auto& updater = make();
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(3));
    // A copy of the first session's reply function, kept for replaying it after the session ends.
    const auto firstReply = driver.foundReply;
    firstReply(UpdateChoice::dismiss);
    firstReply(UpdateChoice::skip); // a second answer does nothing
    // The second answer is ignored, so no skipped version is stored.
    EXPECT_FALSE(settings->stringValue(FeedUpdater::skippedVersionKey));
    updater.checkForUpdates();
    ASSERT_TRUE(test::processEventsUntil([&] { return driver.count(3) == 2; }));
    firstReply(UpdateChoice::install); // from the session that ended
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // The stale install answer starts no download. The only 16 seen is from the first session's
    // dismiss.
    EXPECT_FALSE(driver.saw(8));
    EXPECT_EQ(driver.count(16), 1);
}

TEST_F(FeedUpdaterTest, CopiesThatCannotBeUpdatedGetNoUpdater) {
    // Builds an Info dictionary for 0.3.0, with extra replacing or adding keys.
    const auto info = [](json extra) {
        json dictionary = {{"CFBundleShortVersionString", "0.3.0"}, {"TBUpdatePublicKey", "AAAA"}};
        dictionary.update(extra);
        return dictionary;
    };
    const json withKey = info({{"TBUpdatePublicKey", UpdatePublisher::publicKeyBase64(key.publicKey)}});
    // Creates a CMakeCache.txt beside the build's binary, so "a build tree" has that marker next
    // to its executable.
    test::writeFile(home.path() / "build/CMakeCache.txt", "");
    test::writeFile(home.path() / "build/src/tallybrook", "", 0755);
    struct Case {
        const char* name;
        fs::path executable;
        json infoDictionary;
        Environment environment;
        bool updatable;
    };
    const Environment ownHome{{"HOME", home.path().string()}};
    const std::vector<Case> cases = {
        {"the per-user install", root / "current/bin/tallybrook", withKey, ownHome, true},
        {"a package under /usr", "/usr/bin/tallybrook", withKey, ownHome, false},
        {"a build tree", home.path() / "build/src/tallybrook", withKey, ownHome, false},
        {"another home's install",
         root / "current/bin/tallybrook",
         withKey,
         {{"HOME", "/nonexistent"}},
         false},
        {"the store build", root / "current/bin/tallybrook", info({{"TBDistributionChannel", "app-store"}}),
         ownHome, false},
        {"no signing key", root / "current/bin/tallybrook", info({{"TBUpdatePublicKey", "AAAA"}}), ownHome,
         false},
        {"a version that does not compare", root / "current/bin/tallybrook",
         info({{"TBUpdatePublicKey", withKey["TBUpdatePublicKey"]}, {"CFBundleShortVersionString", "dev"}}),
         ownHome, false},
    };
    for (const auto& c : cases) {
        // Each case runs as the current user with process id 4242.
        RunningCopy copy{c.executable, c.environment, &c.infoDictionary, settings, ::getuid(), 4242};
        auto setup = makeUpdater(copy, driver, host);
        // The updater pointer and the reason agree: exactly one of them is set.
        EXPECT_EQ(setup.updater != nullptr, c.updatable) << c.name << ": " << setup.notUpdatableReason;
        EXPECT_EQ(setup.notUpdatableReason.empty(), c.updatable) << c.name;
    }
    // Deciding whether a copy can be updated makes no request to the server.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace tb::updates
