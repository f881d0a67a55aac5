// The drop index reader on any bytes, recipes included: an index it accepts
// encodes, and the encoded text decodes and encodes to the same text.
#include "Announcer/DropStore.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto drops = qf::announcer::DropStore::decodeIndex(text);
    if (!drops) {
        QF_FUZZ_CHECK(!drops.error().description().empty());
        return 0;
    }
    auto encoded = qf::announcer::DropStore::encodeIndex(*drops);
    QF_FUZZ_CHECK(encoded.has_value());
    auto again = qf::announcer::DropStore::decodeIndex(*encoded);
    QF_FUZZ_CHECK(again.has_value());
    QF_FUZZ_CHECK(again->size() == drops->size());
    for (std::size_t i = 0; i < drops->size(); ++i) {
        QF_FUZZ_CHECK((*again)[i] == (*drops)[i]);
        QF_FUZZ_CHECK((*again)[i].recipe == (*drops)[i].recipe);
    }
    auto reencoded = qf::announcer::DropStore::encodeIndex(*again);
    QF_FUZZ_CHECK(reencoded && *reencoded == *encoded);
    return 0;
}
