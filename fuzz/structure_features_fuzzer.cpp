// The stored structure-feature blob: any length that is a positive multiple
// of five reads as five equal planes and writes back byte for byte; anything
// else reads as nothing.
#include "Analysis/StructureFeatures.h"
#include "FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto features = qf::StructureFeatures::decode(std::span<const std::uint8_t>(data, size));
    QF_FUZZ_CHECK(features.has_value() == (size > 0 && size % 5 == 0));
    if (!features) return 0;
    const std::size_t n = size / 5;
    QF_FUZZ_CHECK(features->count() == n);
    for (const auto* plane : {&features->bass, &features->mid, &features->high, &features->onset})
        QF_FUZZ_CHECK(plane->size() == n);
    const auto blob = features->encoded();
    QF_FUZZ_CHECK(blob.size() == size && std::equal(blob.begin(), blob.end(), data));
    return 0;
}
