// The stored rules text of a smart crate: any bytes read as a rule set or as
// nothing; a set read writes back to a text that reads as the same set, and
// its sidebar lines and matching work on any stored values.
#include "Library/SmartRules.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const qf::LibraryTrack& sampleTrack() {
    static const qf::LibraryTrack track{
        .id = 1,
        .path = "/music/a.mp3",
        .title = "Título",
        .artist = "Artist",
        .genre = "Salsa",
        .dateAdded = qf::dateFromSecondsSince1970(1.7e9),
        .bpm = 124.5,
        .key = qf::MusicalKey(9, true),
        .energy = 7,
        .rating = 4,
        .colorTag = 3,
        .playCount = 2,
        .lastPlayed = qf::dateFromSecondsSince1970(1.71e9),
    };
    return track;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto rules = qf::SmartRules::decode(text);
    if (!rules) return 0;
    const std::string encoded = rules->encoded();
    QF_FUZZ_CHECK(!encoded.empty());
    QF_FUZZ_CHECK(qf::SmartRules::decode(encoded) == rules);
    for (const auto& rule : rules->rules) (void)rule.summary();
    const auto now = qf::dateFromSecondsSince1970(1.72e9);
    (void)rules->matches(sampleTrack(), now);
    (void)rules->matches(qf::LibraryTrack{}, now);
    return 0;
}
