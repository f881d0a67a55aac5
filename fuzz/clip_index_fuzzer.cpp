// The clip index decoder on any text: an index it accepts encodes, and the
// encoded text decodes to the same clips and encodes to the same text.
#include "Bridge/BridgeClipStore.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto clips = qf::BridgeClipStore::decodeIndex(text);
    if (!clips) {
        QF_FUZZ_CHECK(!clips.error().description().empty());
        return 0;
    }
    for (const auto& c : *clips) (void)qf::BridgeClipStore::isPlainFileName(c.fileName);
    auto encoded = qf::BridgeClipStore::encodeIndex(*clips);
    QF_FUZZ_CHECK(encoded.has_value());
    auto again = qf::BridgeClipStore::decodeIndex(*encoded);
    QF_FUZZ_CHECK(again.has_value());
    QF_FUZZ_CHECK(*again == *clips);
    auto reencoded = qf::BridgeClipStore::encodeIndex(*again);
    QF_FUZZ_CHECK(reencoded && *reencoded == *encoded);
    return 0;
}
