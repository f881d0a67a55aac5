// Four tag reads at once, as the import runs them.
#include "Library/MetadataReader.h"
#include "TagFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace qf {
namespace {

TEST(MetadataReaderThreads, FourReadsAtOnceAgree) {
    test::TempDir folder("qf-tags");
    std::vector<std::string> files;
    for (const char* name : {"a.mp3", "b.m4a", "c.flac", "d.wav"}) {
        const auto p = folder / name;
        ASSERT_TRUE(test::encodeTone(p, 0.5));
        files.push_back(p.string());
    }
    ASSERT_TRUE(test::tagMp3(files[0], {{"TIT2", "One"}, {"APIC", "", test::pngBytes(2, 2, 0)}, {"TBPM", "120"}}));
    ASSERT_TRUE(test::tagFlac(files[2], {{"TITLE", "Three"}}, {test::pngBytes(3, 3, 0)}));
    ASSERT_TRUE(test::tagWavId3(files[3], {{"TIT2", "Four"}}));

    // One read of each file on this thread, before the others start, gives the expected value. The
    // check is therefore agreement with a lone read, not with the tags written above.
    std::vector<std::optional<ImportedMetadata>> want;
    for (const auto& f : files) {
        want.push_back(MetadataReader::read(f));
        ASSERT_TRUE(want.back().has_value()) << f;
    }
    // One slot per thread, so no two threads write the same int. The counts are compared only
    // after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 12; ++round) {
                // Thread 1 takes files 1, 2, 3, 0 and so on, and 12 rounds bring each thread to
                // each file three times.
                const std::size_t i = std::size_t(t + round) % files.size();
                if (MetadataReader::read(files[i]) != want[i]) ++mismatches[std::size_t(t)];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace qf
