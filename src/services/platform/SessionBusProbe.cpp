/*
 * Tests at start-up whether the session bus answers Hello within a bound, using a private libdbus
 * connection that is closed afterwards. On a silent bus it points DBUS_SESSION_BUS_ADDRESS at an
 * address that libdbus refuses at once, so later connections in the process fail without waiting.
 * checkSessionBus runs probe and keeps the outcome in an atomic that lastResult reads.
 */
#include "services/platform/SessionBusProbe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>

namespace tb::SessionBusProbe {

namespace {
// Atomic, so lastResult may read it on any thread while checkSessionBus writes it.
std::atomic<Result> last{Result::answered};

// An address that libdbus refuses at once, without reaching anything.
constexpr const char* refusingAddress = "disabled:";
} // namespace

Result probe(const std::string& address, std::chrono::milliseconds bound) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is shared with no other libdbus user in the process, so closing it
    // below affects nothing else. Only a null connection matters here: the error text is
    // discarded.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (!connection) {
        return Result::unreachable;
    }
    // A disconnect by the bus is then reported through the calls below instead of ending the
    // process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "Hello");
    DBusPendingCall* pending = nullptr;
    Result result = Result::unreachable;
    // The pending call carries its own timeout of `bound`; when it expires, libdbus completes the
    // call with a NoReply error. A null pending means the connection is already gone.
    if (hello && dbus_connection_send_with_reply(connection, hello, &pending, static_cast<int>(bound.count())) &&
        pending) {
        // libdbus's own blocking call waits without a limit while the
        // handshake is unanswered: the loop keeps the bound itself.
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + bound;
        // Silent until a reply, or a closed connection, shows otherwise.
        result = Result::silent;
        while (!dbus_pending_call_get_completed(pending)) {
            // Truncated to whole milliseconds, so with under 1 ms left the loop stops.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                break;
            }
            // A reply completes its call when it is dispatched.
            if (!dbus_connection_read_write_dispatch(connection, static_cast<int>(left.count()))) {
                result = Result::unreachable; // the bus closed the connection
                break;
            }
        }
        if (dbus_pending_call_get_completed(pending)) {
            DBusMessage* reply = dbus_pending_call_steal_reply(pending);
            const bool noReply = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR &&
                                 dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY);
            const bool closed = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR &&
                                dbus_message_is_error(reply, DBUS_ERROR_DISCONNECTED);
            // No reply or a Disconnected error gives unreachable, and libdbus's NoReply timeout
            // gives silent. Any other reply, an error included, gives answered, because the bus
            // did speak.
            result = !reply || closed ? Result::unreachable : noReply ? Result::silent : Result::answered;
            if (reply) {
                dbus_message_unref(reply);
            }
        } else {
            // Still pending: it is cancelled before its reference is released.
            dbus_pending_call_cancel(pending);
        }
        dbus_pending_call_unref(pending);
    }
    if (hello) {
        dbus_message_unref(hello);
    }
    // A private connection is closed before its last reference is dropped.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return result;
}

Result checkSessionBus(std::chrono::milliseconds bound) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset or empty address, or the refusing one set by an earlier check, counts as answered
    // without probing.
    if (!address || !*address || std::strcmp(address, refusingAddress) == 0) {
        last = Result::answered;
        return last;
    }
    const Result result = probe(address, bound);
    if (result == Result::silent) {
        // Only a silent bus is reported and disabled. An unreachable bus already fails quickly, so
        // its address is left alone.
        std::fprintf(stderr,
                     "tallybrook: the session bus (%s) did not answer within %lld ms; going on without it.\n",
                     address, static_cast<long long>(bound.count()));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", refusingAddress, 1);
    }
    last = result;
    return result;
}

Result lastResult() {
    return last;
}

const char* name(Result result) {
    switch (result) {
    case Result::answered:
        return "answered";
    case Result::unreachable:
        return "unreachable";
    case Result::silent:
        return "silent";
    }
    // Reached only for a value outside the three enumerators.
    return "answered";
}

} // namespace tb::SessionBusProbe
