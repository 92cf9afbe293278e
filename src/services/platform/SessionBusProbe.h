#pragma once

#include <chrono>
#include <string>

namespace tb {

// Whether the session bus answers, asked once at start-up before anything
// makes a D-Bus connection: Qt's own connection (the tray icon, the portals)
// waits on the main thread for as long as a bus that accepts the connection
// and then says nothing keeps it waiting.
namespace SessionBusProbe {

enum class Result {
    answered,   // the bus said hello within the bound
    unreachable, // no address, or the connection was refused or closed
    silent,     // connected, but no answer within the bound
};

inline constexpr std::chrono::milliseconds defaultBound{2000};

// One private connection to `address`, and the bus's answer to Hello within `bound`.
Result probe(const std::string& address, std::chrono::milliseconds bound);

// Probes the process's session bus (DBUS_SESSION_BUS_ADDRESS; none set is
// taken as answered, and left to the usual launch of a bus). When the bus is
// silent, every later use of it in this process fails at once instead of
// waiting: the status item then falls back to the tray host's embedding, or
// to the unreachable state with its help window. Keeps the result.
Result checkSessionBus(std::chrono::milliseconds bound = defaultBound);

// The result of `checkSessionBus`; answered before it ran.
Result lastResult();
const char* name(Result result);

} // namespace SessionBusProbe
} // namespace tb
