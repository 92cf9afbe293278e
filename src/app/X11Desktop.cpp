#include "app/X11Desktop.h"

#include <algorithm>
#include <cstring>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <vector>
#include <xcb/xcb.h>

namespace tb::X11Desktop {

namespace {

// Null when the platform is not xcb or Qt gives no X11 interface; every caller returns early on
// null.
xcb_connection_t* connection() {
    if (!isActive()) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // only_if_exists is 0, so the server creates an atom that does not exist yet. No reply gives
    // XCB_ATOM_NONE.
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t result = reply->atom;
    free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::vector<xcb_atom_t> readAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::vector<xcb_atom_t> atoms;
    // Reads up to 1024 32-bit units. A property of another type or format yields an empty list.
    auto cookie = xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    auto* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The value length is in bytes; each atom takes 4.
            atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    return atoms;
}

void writeAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
}

bool hasWindowManager(xcb_connection_t* c) {
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    auto cookie = xcb_get_property(c, 0, rootOf(c), check, XCB_ATOM_WINDOW, 0, 1);
    auto* reply = xcb_get_property_reply(c, cookie, nullptr);
    // The check passes when the root property holds exactly one window id (4 bytes); the window it
    // names is not examined.
    const bool present = reply && xcb_get_property_value_length(reply) == 4;
    free(reply);
    return present;
}

void editState(QWindow& window, const std::vector<const char*>& names, bool add) {
    auto* c = connection();
    if (!c) {
        return;
    }
    // create() makes sure a native window exists before winId() is read.
    window.create();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> wanted;
    for (const char* name : names) {
        wanted.push_back(atom(c, name));
    }
    const bool mapped = window.isVisible();
    // While the window is mapped, a running manager owns its state, so the change is asked for
    // through the root window. Otherwise the property is written directly and is read when the
    // window is mapped.
    if (mapped && hasWindowManager(c)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = add ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        // The message has room for two atoms; any name after the second is not sent on this path.
        event.data.data32[1] = wanted[0];
        event.data.data32[2] = wanted.size() > 1 ? wanted[1] : 0;
        event.data.data32[3] = 1; // a normal application
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        // Each atom is erased and then appended again when adding, so it never appears twice; when
        // removing it is only erased.
        auto atoms = readAtoms(c, id, state);
        for (xcb_atom_t a : wanted) {
            std::erase(atoms, a);
            if (add) {
                atoms.push_back(a);
            }
        }
        writeAtoms(c, id, state, atoms);
    }
    xcb_flush(c);
}

} // namespace

bool isActive() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void setSkipTaskbar(QWindow& window, bool skip) {
    editState(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, skip);
}

void setSticky(QWindow& window) {
    auto* c = connection();
    if (!c) {
        return;
    }
    window.create();
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    editState(window, {"_NET_WM_STATE_STICKY"}, true);
}

namespace {
// The time of the user action in a startup id such as "launcher-42_TIME1234".
uint32_t startupTime(const std::string& startupId) {
    // rfind takes the last "_TIME", and "launcher-42_TIME1234" gives 1234. Any non-digit after it
    // gives XCB_CURRENT_TIME, and an id that ends right at "_TIME" gives 0.
    const auto at = startupId.rfind("_TIME");
    if (at == std::string::npos) {
        return XCB_CURRENT_TIME;
    }
    uint32_t time = 0;
    for (std::size_t i = at + 5; i < startupId.size(); ++i) {
        if (startupId[i] < '0' || startupId[i] > '9') {
            return XCB_CURRENT_TIME;
        }
        time = time * 10 + static_cast<uint32_t>(startupId[i] - '0');
    }
    return time;
}

// The startup-notification "remove" message, in the 20-byte pieces the
// protocol sends it in.
void finishStartup(xcb_connection_t* c, xcb_window_t window, const std::string& startupId) {
    // Quotes and backslashes inside the id are escaped with a backslash; the closing NUL marks the
    // message's end.
    std::string message = "remove: ID=\"";
    for (char ch : startupId) {
        if (ch == '"' || ch == '\\') {
            message += '\\';
        }
        message += ch;
    }
    message += '"';
    message += '\0';
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    // A 45-byte message goes out as three events, the first typed BEGIN. The last copies 5 bytes,
    // and the rest of it stays zero from event{}.
    for (std::size_t offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + offset, std::min<std::size_t>(20, message.size() - offset));
        xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}
} // namespace

bool activate(QWindow& window, const std::string& startupId) {
    auto* c = connection();
    // Unlike editState, this does not create the window; without a native handle it reports false.
    if (!c || !window.handle()) {
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1; // an application's request
    // The user-action time from the startup id lets the window manager weigh the request; without
    // one, XCB_CURRENT_TIME is sent.
    event.data.data32[1] = startupTime(startupId);
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    if (!startupId.empty()) {
        finishStartup(c, id, startupId);
    }
    xcb_flush(c);
    return true;
}

bool skipsTaskbar(QWindow& window) {
    auto* c = connection();
    if (!c || !window.handle()) {
        return false;
    }
    const auto atoms = readAtoms(c, static_cast<xcb_window_t>(window.winId()), atom(c, "_NET_WM_STATE"));
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    return std::find(atoms.begin(), atoms.end(), skip) != atoms.end();
}

bool connectTrayHostChanged(QObject* receiver, const char* member) {
    if (!isActive()) {
        return false;
    }
    // The xcb platform's native interface announces when the tray selection
    // owner changes; Qt's own tray icon re-docks on the same signal.
    // Its type is private to Qt; it derives from QObject alone, so the
    // object pointer is the QObject's.
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    // The signal is looked up by name first, so a platform plugin without it yields false instead
    // of a failed connection.
    if (!native || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0) {
        return false;
    }
    // The string-based SIGNAL form is used because the sender's type is not available to name
    // here.
    return QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), receiver, member);
}

} // namespace tb::X11Desktop
