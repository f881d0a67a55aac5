/*
 * Checks how an API key goes into and out of a secret store: saving trims it, blank text removes
 * it, and loading returns the key together with a status. The cases that hand APIKeyStore a
 * MemorySecretStore build their own, so they share nothing and reach no real keyring. The last
 * case passes no store and is compiled only in builds without libsecret.
 */
#include "Announcer/APIKeyStore.h"

#include <gtest/gtest.h>

namespace qf::announcer {
namespace {

using secrets::MemorySecretStore;

TEST(APIKeyStore, SavesTheTrimmedKeyOnce) {
    MemorySecretStore store;
    ASSERT_TRUE(APIKeyStore::save("  k-123 \n", APIKeyStore::service, store));
    const auto loaded = APIKeyStore::loadReportingStatus(APIKeyStore::service, store);
    EXPECT_EQ(loaded.key, "k-123");
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(store.label("quillfen.elevenlabs", "api-key"), "Quillfen Pro \u2014 ElevenLabs API key");
    ASSERT_TRUE(APIKeyStore::save("k-456", APIKeyStore::service, store));
    // Both saves use the same service and account, so the second must replace the first item
    // rather than add another.
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(APIKeyStore::load(APIKeyStore::service, store), "k-456");
}

TEST(APIKeyStore, BlankKeyRemovesTheStoredOne) {
    MemorySecretStore store;
    ASSERT_TRUE(APIKeyStore::save("k-123", APIKeyStore::service, store));
    ASSERT_TRUE(APIKeyStore::save(" \t\n ", APIKeyStore::service, store));
    EXPECT_EQ(store.size(), 0u);
    const auto loaded = APIKeyStore::loadReportingStatus(APIKeyStore::service, store);
    EXPECT_FALSE(loaded.key);
    // A missing item has its own status, which tells it apart from an item that is there but
    // unreadable, where the status is 0.
    EXPECT_EQ(loaded.status, secrets::kItemNotFound);
    APIKeyStore::deleteKey(APIKeyStore::service, store); // nothing there: silent
}

TEST(APIKeyStore, UndecodableOrEmptyDataIsNoKeyWithStatusZero) {
    // FF cannot occur in UTF-8, and C3 opens a two-byte sequence whose second byte is missing, so
    // neither decodes to text.
    for (std::string bytes : {std::string("\xFF\xFE"), std::string(), std::string("k\xC3")}) {
        MemorySecretStore store;
        store.put("quillfen.elevenlabs", "api-key", bytes);
        const auto loaded = APIKeyStore::loadReportingStatus(APIKeyStore::service, store);
        EXPECT_FALSE(loaded.key);
        EXPECT_EQ(loaded.status, 0);
    }
}

TEST(APIKeyStore, KeyringFailuresAndTheirTexts) {
    const struct {
        int status;
        std::string message;
        std::string text;
    } rows[] = {
        {secrets::kNoKeyring, "", "Couldn\u2019t save the key to the keyring (-25291). No keyring is running on this desktop."},
        {secrets::kKeyringFailed, "Cannot create an item in a locked collection",
         "Couldn\u2019t save the key to the keyring (-25293). Cannot create an item in a locked collection"},
    };
    for (const auto& row : rows) {
        MemorySecretStore store;
        store.failWith(row.status, row.message);
        auto saved = APIKeyStore::save("k-123", APIKeyStore::service, store);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, row.status);
        EXPECT_EQ(saved.error().message, row.text);
        // The store is still set to fail here. Loading passes on the bare status, while saving
        // also wraps it in a sentence for the user.
        const auto loaded = APIKeyStore::loadReportingStatus(APIKeyStore::service, store);
        EXPECT_FALSE(loaded.key);
        EXPECT_EQ(loaded.status, row.status);
        APIKeyStore::deleteKey(APIKeyStore::service, store);
        EXPECT_TRUE(APIKeyStore::save("  ", APIKeyStore::service, store)); // only removes, which is silent
    }
}

#ifndef QF_HAVE_LIBSECRET
TEST(APIKeyStore, BuildWithoutKeyringReportsNone) {
    auto saved = APIKeyStore::save("k-123");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "Couldn\u2019t save the key to the keyring (-25291). No keyring is running on this desktop.");
    EXPECT_EQ(APIKeyStore::loadReportingStatus().status, secrets::kNoKeyring);
}
#endif

} // namespace
} // namespace qf::announcer
