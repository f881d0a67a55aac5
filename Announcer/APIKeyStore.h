#pragma once
// The user's cloud voice key, kept in the desktop keyring and nowhere else:
// never in a file, the settings or the log. With no keyring, saving fails
// with its text and cloud speech then reports the missing key. The calls are
// synchronous and can block on the keyring's unlock prompt: run them in a
// Tasks::run job.
#include "Core/Error.h"
#include "Secrets/SecretStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace qf::announcer {

struct APIKeyStore {
    static constexpr std::string_view service = "quillfen.elevenlabs";
    static constexpr std::string_view account = "api-key";
    static constexpr std::string_view label = "Quillfen Pro \u2014 ElevenLabs API key";

    struct Loaded {
        std::optional<std::string> key;
        int status = 0; // secrets::kFound, kItemNotFound, kNoKeyring or kKeyringFailed
    };

    static std::optional<std::string> load(std::string_view service = APIKeyStore::service,
                                           secrets::SecretStore& store = secrets::SecretStore::system());
    // The key only when found, valid UTF-8 and not empty; the status always.
    static Loaded loadReportingStatus(std::string_view service = APIKeyStore::service,
                                      secrets::SecretStore& store = secrets::SecretStore::system());
    // Trims the key, removes the stored one, then stores the new one unless
    // it is empty. The error's code is the status.
    static qf::Result<void> save(std::string_view key, std::string_view service = APIKeyStore::service,
                                 secrets::SecretStore& store = secrets::SecretStore::system());
    // Silent, also when there is nothing to remove or no keyring.
    static void deleteKey(std::string_view service = APIKeyStore::service,
                          secrets::SecretStore& store = secrets::SecretStore::system());

    // "Couldn’t save the key to the keyring (-25291). No keyring is running on this desktop."
    static std::string saveFailureText(const secrets::Status& status);
};

} // namespace qf::announcer
