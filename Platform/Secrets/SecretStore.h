#pragma once
// The per-user secret store: items keyed by service and account, holding
// bytes. On the desktop it is the freedesktop Secret Service (GNOME Keyring,
// KWallet) through libsecret; tests use MemorySecretStore. Calls are
// synchronous and may block while the keyring asks to be unlocked: callers
// run them in a Tasks::run job, never on the main thread. Nothing here logs.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qf::secrets {

// Statuses keep the keychain's numbers.
inline constexpr int kFound = 0;
inline constexpr int kItemNotFound = -25300;
inline constexpr int kNoKeyring = -25291;   // no session bus, or no Secret Service on it
inline constexpr int kKeyringFailed = -25293; // locked with nobody to unlock, dismissed prompt, D-Bus error

struct Status {
    int code = kFound;
    std::string message; // the store's own text for kKeyringFailed
    bool ok() const { return code == kFound; }
};

struct Lookup {
    std::optional<std::string> bytes;
    Status status;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Adds or replaces the item in the default collection.
    virtual Status store(std::string_view service, std::string_view account, std::string_view label,
                         std::string_view bytes) = 0;
    virtual Lookup lookup(std::string_view service, std::string_view account) = 0;
    // Removes every matching item; no item is not a failure.
    virtual Status clear(std::string_view service, std::string_view account) = 0;

    // The desktop's store (libsecret), or one that answers kNoKeyring when the
    // build has no libsecret.
    static SecretStore& system();
};

// Items in memory, for tests: counts, labels and injected failures.
class MemorySecretStore final : public SecretStore {
public:
    Status store(std::string_view service, std::string_view account, std::string_view label,
                 std::string_view bytes) override;
    Lookup lookup(std::string_view service, std::string_view account) override;
    Status clear(std::string_view service, std::string_view account) override;

    // Every call fails with this status (and message) until set back to 0.
    void failWith(int status, std::string message = {});
    std::size_t size() const;
    std::optional<std::string> label(std::string_view service, std::string_view account) const;
    // Puts bytes in directly (a foreign writer's item).
    void put(std::string service, std::string account, std::string bytes);

private:
    struct Item {
        std::string label;
        std::string bytes;
    };
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
    Status failure_;
};

} // namespace qf::secrets
