// The stored tempo-map text of a bridge track: any bytes read as a map or as
// nothing; a map read writes back to a text that reads as the same map, and
// every time and position of it can be asked for without undefined behaviour.
#include "Analysis/TempoMap.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto map = qf::TempoMap::decode(text);
    if (!map) return 0;
    QF_FUZZ_CHECK(map->startBPM > 0 && map->endBPM > 0);
    auto encoded = map->encoded();
    QF_FUZZ_CHECK(encoded.has_value());
    QF_FUZZ_CHECK(qf::TempoMap::decode(*encoded) == map);

    (void)map->totalBeats();
    for (double beat : {-1.0, 0.0, map->rampStartBeat(), map->outroStartBeat(), double(map->totalBeats())}) {
        (void)map->time(beat);
        (void)map->bpmAtBeat(beat);
    }
    for (double t : {0.0, map->offset, map->rampStartTime(), map->outroStartTime(), map->endTime(), 600.0}) {
        (void)map->beatPosition(t);
        (void)map->bpm(t);
        if (std::isfinite(t)) (void)map->localGrid(t);
    }
    (void)map->introGrid();
    (void)map->outroGrid();
    return 0;
}
