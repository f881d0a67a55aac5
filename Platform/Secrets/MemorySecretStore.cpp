/*
 * Keeps items in a map keyed by the pair of service and account, with one mutex held through each
 * method. The three store operations first look at the injected failure and return it before
 * touching the map, so a failed call changes nothing. The helpers for tests skip that check and
 * work on the map directly.
 */
#include "Secrets/SecretStore.h"

namespace qf::secrets {

Status MemorySecretStore::store(std::string_view service, std::string_view account, std::string_view label,
                                std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (!failure_.ok()) return failure_;
    items_[{std::string(service), std::string(account)}] = {std::string(label), std::string(bytes)};
    return {};
}

Lookup MemorySecretStore::lookup(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!failure_.ok()) return {std::nullopt, failure_};
    const auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return {std::nullopt, {kItemNotFound, {}}};
    return {it->second.bytes, {}};
}

Status MemorySecretStore::clear(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!failure_.ok()) return failure_;
    items_.erase({std::string(service), std::string(account)});
    return {};
}

void MemorySecretStore::failWith(int status, std::string message) {
    std::lock_guard lock(mutex_);
    // A status of 0 makes ok() true again, which ends the failure; the items are still there.
    failure_ = {status, std::move(message)};
}

std::size_t MemorySecretStore::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<std::string> MemorySecretStore::label(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::nullopt;
    return it->second.label;
}

void MemorySecretStore::put(std::string service, std::string account, std::string bytes) {
    std::lock_guard lock(mutex_);
    // Replaces an existing item whole, so its label becomes empty.
    items_[{std::move(service), std::move(account)}] = {{}, std::move(bytes)};
}

} // namespace qf::secrets
