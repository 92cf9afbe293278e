/*
 * Checks that SessionBusProbe::probe tells three bus states apart within its timeout. A socket
 * that accepts but never replies gives silent. A path with no socket, or a disabled: address,
 * gives unreachable. A real dbus-daemon gives answered, and that last case is skipped when no
 * dbus-daemon executable is found.
 */
#include "services/platform/SessionBusProbe.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QStandardPaths>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tb {
namespace {

using namespace std::chrono_literals;

// A socket that takes every connection and never says a word: a bus that
// hangs after accepting.
class SilentBus {
public:
    explicit SilentBus(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf truncates a path longer than sun_path instead of writing past the array.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8); // the kernel completes the connection; nobody reads
    }
    ~SilentBus() { ::close(fd_); }

private:
    int fd_ = -1;
};

TEST(SessionBusProbe, TellsASilentBusFromAMissingOneAndARealOne) {
    test::TempDir temp;
    const std::string silentPath = (temp.path() / "silent.sock").string();
    SilentBus silent(silentPath);
    EXPECT_EQ(SessionBusProbe::probe("unix:path=" + silentPath, 300ms), SessionBusProbe::Result::silent);
    EXPECT_EQ(SessionBusProbe::probe("unix:path=" + (temp.path() / "none.sock").string(), 300ms),
              SessionBusProbe::Result::unreachable);
    EXPECT_EQ(SessionBusProbe::probe("disabled:", 300ms), SessionBusProbe::Result::unreachable);

    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon for the answering case";
    }
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address"});
    // With --print-address the daemon writes its address as a line on stdout, so the first line
    // read is the address handed to the probe.
    ASSERT_TRUE(bus.waitForReadyRead(60'000));
    const std::string address = bus.readLine().trimmed().toStdString();
    // The real bus gets a longer timeout than the 300 ms used for the local sockets.
    EXPECT_EQ(SessionBusProbe::probe(address, 5000ms), SessionBusProbe::Result::answered);
    bus.terminate();
    bus.waitForFinished(60'000);
}

} // namespace
} // namespace tb
