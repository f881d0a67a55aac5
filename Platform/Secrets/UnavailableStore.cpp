// Built when the build has no libsecret: there is no keyring to reach.
#include "Secrets/SecretStore.h"

namespace qf::secrets {

namespace {

class UnavailableStore final : public SecretStore {
public:
    Status store(std::string_view, std::string_view, std::string_view, std::string_view) override {
        return {kNoKeyring, {}};
    }
    Lookup lookup(std::string_view, std::string_view) override { return {std::nullopt, {kNoKeyring, {}}}; }
    Status clear(std::string_view, std::string_view) override { return {kNoKeyring, {}}; }
};

} // namespace

SecretStore& SecretStore::system() {
    static UnavailableStore store;
    return store;
}

} // namespace qf::secrets
