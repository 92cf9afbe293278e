/*
 * Checks DesktopFileRevealer against a file manager on a private D-Bus session.
 * RecordingFileManager exports a ShowItems slot under the FileManager1 service and records each
 * call. FileManagerOnBus runs it on its own thread and its own named connection, so it can answer
 * while the revealer's call blocks the test thread. The tests then compare the percent-encoded
 * URIs received and check the result when no file manager is registered.
 */
#include "features/settings/SettingsPlatform.h"

#include "app/AppTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <QThread>

namespace tb::test {
namespace {

namespace fs = std::filesystem;

// A stand-in file manager: records every ShowItems call it receives.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Call records the arguments of one ShowItems call, in the order they arrived.
    struct Call {
        QStringList uris;
        QString startupId;
    };
    // The slot runs on the manager's thread while the test reads from its own, so both sides take
    // the mutex; callers get a copy.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        std::lock_guard lock(mutex_);
        calls_.push_back({uris, startupId});
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// The file manager on a connection of its own, answering from its own thread
// while the revealer's call blocks the test's thread.
class FileManagerOnBus {
public:
    FileManagerOnBus() {
        // The thread starts before the move so the queued registration below has an event loop to
        // run on.
        thread_.start();
        manager_.moveToThread(&thread_);
        // The connection is made and registered on the manager's thread. The blocking queue makes
        // the constructor return only after registered_ is written.
        QMetaObject::invokeMethod(
            &manager_,
            [this] {
                // A named connection separate from the default session connection used by the
                // revealer, so its calls are served by the manager's thread.
                auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-file-manager");
                registered_ = bus.registerObject("/org/freedesktop/FileManager1", &manager_,
                                                 QDBusConnection::ExportAllSlots) &&
                              bus.registerService("org.freedesktop.FileManager1");
            },
            Qt::BlockingQueuedConnection);
    }
    // Unregistering happens on the manager's thread before the connection is dropped and the
    // thread is stopped and joined.
    ~FileManagerOnBus() {
        QMetaObject::invokeMethod(
            &manager_,
            [] {
                auto bus = QDBusConnection(QStringLiteral("test-file-manager"));
                bus.unregisterService("org.freedesktop.FileManager1");
                bus.unregisterObject("/org/freedesktop/FileManager1");
            },
            Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus("test-file-manager");
        thread_.quit();
        thread_.wait();
    }
    bool registered() const { return registered_; }
    std::vector<RecordingFileManager::Call> calls() const { return manager_.calls(); }

private:
    QThread thread_;
    RecordingFileManager manager_;
    bool registered_ = false;
};

// Runs only on the private bus that tests/e2e/showitems-bus.sh starts with
// dbus-run-session; the ordinary test run reaches no bus at all.
class ShowItemsOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bus = std::getenv("TB_TEST_SESSION_BUS");
        if (!bus || !*bus) {
            GTEST_SKIP() << "needs the private session bus of tests/e2e/showitems-bus.sh";
        }
        // A set variable without a reachable bus fails here rather than skipping.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    TempDir temp;
};

TEST_F(ShowItemsOnPrivateBus, TheFileManagerReceivesTheItemsURI) {
    FileManagerOnBus fileManager;
    ASSERT_TRUE(fileManager.registered());
    // The space and the percent sign check the encoding: "with space" must arrive as
    // "with%20space" and "100%.csv" as "100%25.csv".
    const fs::path item = temp / "with space" / "100%.csv";
    fs::create_directories(item.parent_path());
    std::ofstream(item) << "x";

    // A file is revealed, then its folder; each call must carry just that item's URI and an empty
    // startup id.
    DesktopFileRevealer().reveal(item);
    DesktopFileRevealer().reveal(item.parent_path());
    const auto calls = fileManager.calls();
    ASSERT_EQ(calls.size(), 2u);
    const QString folderURI = "file://" + QString::fromStdString(temp.path().string()) + "/with%20space";
    EXPECT_EQ(calls[0].uris, QStringList{folderURI + "/100%25.csv"});
    EXPECT_EQ(calls[1].uris, QStringList{folderURI});
    EXPECT_EQ(calls[0].startupId, "");
}

TEST_F(ShowItemsOnPrivateBus, WithoutAFileManagerTheCallReportsNoAnswer) {
    // Needs no FileManagerOnBus, so nothing answers, and the static showItems is expected to
    // return false.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
    EXPECT_FALSE(DesktopFileRevealer::showItems(QUrl::fromLocalFile(QString::fromStdString(temp.path().string()))));
}

} // namespace
} // namespace tb::test

#include "ShowItemsBusTest.moc"
