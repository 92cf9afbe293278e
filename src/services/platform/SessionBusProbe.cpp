#include "services/platform/SessionBusProbe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>

namespace tb::SessionBusProbe {

namespace {
std::atomic<Result> last{Result::answered};

// An address that libdbus refuses at once, without reaching anything.
constexpr const char* refusingAddress = "disabled:";
} // namespace

Result probe(const std::string& address, std::chrono::milliseconds bound) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (!connection) {
        dbus_error_free(&error);
        return Result::unreachable;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "Hello");
    Result result = Result::unreachable;
    if (hello) {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(
            connection, hello, static_cast<int>(bound.count()), &error);
        if (reply) {
            result = Result::answered;
            dbus_message_unref(reply);
        } else if (dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) ||
                   dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT) ||
                   dbus_error_has_name(&error, DBUS_ERROR_TIMED_OUT)) {
            result = Result::silent;
        }
        dbus_message_unref(hello);
    }
    dbus_error_free(&error);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return result;
}

Result checkSessionBus(std::chrono::milliseconds bound) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address || std::strcmp(address, refusingAddress) == 0) {
        last = Result::answered;
        return last;
    }
    const Result result = probe(address, bound);
    if (result == Result::silent) {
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
    return "answered";
}

} // namespace tb::SessionBusProbe
