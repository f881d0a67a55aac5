// SecretStore on libsecret (the freedesktop Secret Service).
#include "Secrets/SecretStore.h"

#include <string>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace qf::secrets {

namespace {

// One schema object serves all calls, built on first use. The attribute names set here must stay
// the same as the "service" and "account" names passed in the argument lists below.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema schema{};
        schema.name = "quillfen.GenericPassword";
        // Matching goes by the two attributes alone, so an item saved under another schema name
        // with the same service and account is found too, and clear() removes it.
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // A null name ends the attribute list.
        schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &s;
}

// No session bus at all (no address, no X11 to autolaunch with) is no keyring.
bool haveSessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    g_object_unref(bus);
    return true;
}

// Takes the error.
Status statusOf(GError* error) {
    // The error must not be null: its message is read below. A bus with no Secret Service on it
    // gives kNoKeyring without text; other errors give kKeyringFailed with the library's text,
    // copied before the error is freed.
    Status status;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) {
        status.code = kNoKeyring;
    } else {
        status.code = kKeyringFailed;
        status.message = error->message ? error->message : "";
    }
    g_error_free(error);
    return status;
}

class LibsecretStore final : public SecretStore {
public:
    Status store(std::string_view service, std::string_view account, std::string_view label,
                 std::string_view bytes) override {
        if (!haveSessionBus()) return {kNoKeyring, {}};
        // A string_view need not end in a zero byte, and libsecret takes C strings, so the keys
        // are copied first.
        const std::string s(service), a(account), l(label);
        // The length is passed along, so the bytes may contain zeros.
        SecretValue* value = secret_value_new(bytes.data(), gssize(bytes.size()), "application/octet-stream");
        GError* error = nullptr;
        const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(),
                                                                  value, nullptr, &error, "service", s.c_str(),
                                                                  "account", a.c_str(), nullptr);
        // Released before the checks, so no return path leaks it.
        secret_value_unref(value);
        if (error) return statusOf(error);
        if (!stored) return {kKeyringFailed, "The keyring refused the item."};
        return {};
    }

    Lookup lookup(std::string_view service, std::string_view account) override {
        if (!haveSessionBus()) return {std::nullopt, {kNoKeyring, {}}};
        const std::string s(service), a(account);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                                "account", a.c_str(), nullptr);
        if (error) {
            if (value) secret_value_unref(value);
            return {std::nullopt, statusOf(error)};
        }
        // Null without an error means that nothing matched.
        if (!value) return {std::nullopt, {kItemNotFound, {}}};
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        // Copied by length while the value is still held; the unref may free the data.
        std::string bytes(data ? data : "", data ? length : 0);
        secret_value_unref(value);
        return {std::move(bytes), {}};
    }

    Status clear(std::string_view service, std::string_view account) override {
        if (!haveSessionBus()) return {kNoKeyring, {}};
        const std::string s(service), a(account);
        GError* error = nullptr;
        // The result is ignored: false without an error only means there was nothing to remove.
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error) return statusOf(error);
        return {};
    }
};

} // namespace

SecretStore& SecretStore::system() {
    static LibsecretStore store;
    return store;
}

} // namespace qf::secrets
