/*
 * Hammers one shared repository with inserts and path reads from four threads, where unserialised
 * access could fail calls or lose rows.
 */
#include "TestLibrary.h"

#include <gtest/gtest.h>

#include <thread>

using qf::ImportedMetadata;
using qf::test::TestLibrary;

TEST(LibraryRepository, CallsFromSeveralThreadsAreSerialised) {
    TestLibrary lib;
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([&lib, n] {
            for (int i = 0; i < 25; ++i) {
                const std::string path = "/m/" + std::to_string(n) + "-" + std::to_string(i) + ".mp3";
                auto t = lib.repo->insert(path, ImportedMetadata("t"), qf::libraryNow());
                EXPECT_TRUE(t && t->path == path);
                EXPECT_TRUE(lib.repo->allPaths()->contains(path));
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads with 25 distinct paths each make 100 rows, countable only after the joins.
    EXPECT_EQ(lib.repo->allTracks()->size(), 100u);
}
