/*
 * Reads, replaces and removes one key in a secret store, addressed by service and a fixed account
 * name. load() is loadReportingStatus() without the status, and save() goes through deleteKey()
 * before it stores, wording a failure with saveFailureText().
 */
#include "Announcer/APIKeyStore.h"

#include "Announcer/Utf8.h"
#include "Core/Decimal.h"

#include <QString>

namespace qf::announcer {

std::optional<std::string> APIKeyStore::load(std::string_view service, secrets::SecretStore& store) {
    return loadReportingStatus(service, store).key;
}

APIKeyStore::Loaded APIKeyStore::loadReportingStatus(std::string_view service, secrets::SecretStore& store) {
    auto found = store.lookup(service, account);
    // The status is taken before the key is checked, so a stored but empty or non-UTF-8 value
    // gives no key together with the found status.
    Loaded loaded{std::nullopt, found.status.code};
    if (found.status.ok() && found.bytes && !found.bytes->empty() && isValidUtf8(*found.bytes))
        loaded.key = std::move(*found.bytes);
    return loaded;
}

std::string APIKeyStore::saveFailureText(const secrets::Status& status) {
    std::string text = "Couldn\u2019t save the key to the keyring (" + qf::decimal(status.code) + ").";
    if (status.code == secrets::kNoKeyring)
        text += " No keyring is running on this desktop.";
    else if (status.code == secrets::kKeyringFailed && !status.message.empty())
        text += " " + status.message;
    return text;
}

qf::Result<void> APIKeyStore::save(std::string_view key, std::string_view service, secrets::SecretStore& store) {
    const std::string trimmed = QString::fromUtf8(key.data(), qsizetype(key.size())).trimmed().toStdString();
    // Runs before the empty check, so saving blank text removes the key. If the store below fails,
    // the former key is already gone.
    deleteKey(service, store);
    if (trimmed.empty()) return {};
    const auto status = store.store(service, account, label, trimmed);
    if (!status.ok()) return std::unexpected(qf::Error{status.code, saveFailureText(status), "keyring"});
    return {};
}

void APIKeyStore::deleteKey(std::string_view service, secrets::SecretStore& store) { store.clear(service, account); }

} // namespace qf::announcer
