#include "services/claude/ClaudeKeyringReader.h"

// libsecret's headers use `signals` as a member name, which Qt defines away.
#undef signals
#include <condition_variable>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <thread>

namespace tb::ClaudeKeyringReader {

namespace {

using Kind = ClaudeKeychainOutcome::Kind;

struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    ClaudeKeychainOutcome outcome;
    GCancellable* cancellable = g_cancellable_new();

    ~Lookup() { g_object_unref(cancellable); }
};

Kind kindOf(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        return Kind::interactionNotAllowed;
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)) {
        return Kind::notFound;
    }
    return Kind::failed;
}

ClaudeKeychainOutcome lookUp(const std::string& service, GCancellable* cancellable) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!bus) {
        const Kind kind = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                              ? Kind::interactionNotAllowed
                              : Kind::notFound;
        g_clear_error(&error);
        // No session bus, no keyring: the item cannot be found here.
        return {kind, {}, {}};
    }
    // A bus that goes away must not take the application with it.
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    SecretValue* value =
        secret_password_lookup_binary_sync(&schema, cancellable, &error, "service", service.c_str(), nullptr);
    g_object_unref(bus);
    if (!value) {
        const Kind kind = error ? kindOf(error) : Kind::notFound;
        g_clear_error(&error);
        return {kind, {}, {}};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    const std::string data(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return ClaudeCredentials::decodeKeychainPasswordData(data);
}

} // namespace

ClaudeKeychainOutcome read(std::chrono::milliseconds timeout, const std::string& service) {
    auto lookup = std::make_shared<Lookup>();
    // The lookup runs on a thread of its own so that an overrun can be
    // abandoned; the shared state outlives whichever side finishes last.
    std::thread([lookup, service] {
        ClaudeKeychainOutcome outcome = lookUp(service, lookup->cancellable);
        std::lock_guard lock(lookup->mutex);
        lookup->outcome = std::move(outcome);
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    if (lookup->finished.wait_for(lock, timeout, [&] { return lookup->done; })) {
        return lookup->outcome;
    }
    g_cancellable_cancel(lookup->cancellable);
    // Give the cancelled lookup a moment to wind down before moving on.
    lookup->finished.wait_for(lock, std::chrono::seconds(1), [&] { return lookup->done; });
    return {Kind::interactionNotAllowed, {}, {}};
}

} // namespace tb::ClaudeKeyringReader
