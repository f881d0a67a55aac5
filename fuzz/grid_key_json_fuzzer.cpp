// The stored JSON of beat grids and keys: any bytes read as a value or as
// nothing; a value read writes back to a text that reads the same, and a
// decoded grid answers its queries without undefined behaviour.
#include "Analysis/BeatGrid.h"
#include "Analysis/Json.h"
#include "Analysis/MusicalKey.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void checkGrid(const qf::BeatGrid& grid) {
    auto encoded = grid.encoded();
    QF_FUZZ_CHECK(encoded.has_value());
    QF_FUZZ_CHECK(qf::BeatGrid::decode(*encoded) == grid);
    for (double t : {0.0, 1.5, -30.0, 600.0, grid.anchor}) {
        (void)grid.beatPosition(t);
        (void)grid.beatPhase(t);
        if (std::isfinite(t)) (void)grid.nearestBeat(t);
        (void)grid.nextDownbeat(t);
        (void)grid.beats({t, t + 8});
        (void)grid.withBPM(128, t);
    }
    for (std::int64_t beat : {std::int64_t(0), std::int64_t(-7), INT64_MIN, INT64_MAX}) {
        (void)grid.isDownbeat(beat);
        (void)grid.time(beat);
    }
    (void)grid.halved();
    (void)grid.doubled();
    (void)grid.nudged(0.01);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto grid = qf::BeatGrid::decode(text)) checkGrid(*grid);

    auto doc = qf::json::parse(text);
    if (!doc) return 0;
    if (auto key = qf::MusicalKey::fromJson(*doc)) {
        QF_FUZZ_CHECK(key->tonic() >= 0 && key->tonic() <= 11);
        QF_FUZZ_CHECK(qf::MusicalKey::fromJson(key->toJson()) == key);
    }
    // Grids and keys are also kept inside larger documents.
    if (auto* items = doc->array())
        for (const auto& item : *items) {
            if (auto grid = qf::BeatGrid::fromJson(item)) checkGrid(*grid);
            (void)qf::MusicalKey::fromJson(item);
        }
    return 0;
}
