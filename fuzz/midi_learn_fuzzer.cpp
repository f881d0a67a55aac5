// The stored learn map ("midi.learn"): any bytes read as a map or as nothing.
// A map read writes back to a text that reads as the same bindings, and
// messages on every bound control, and a fixed set besides, only ever make
// events that name deck 0 or 1, a slot in range and values within their
// conventions.
#include "Controller/MIDILearnMap.h"
#include "EventCheck.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void feed(qf::MIDILearnMap& map, std::uint8_t status, std::uint8_t data1) {
    for (const std::uint8_t data2 : {0, 63, 64, 127}) { // seven bits, as the connection delivers
        const auto events = map.events({status, data1, data2, 0});
        if (!events) continue;
        QF_FUZZ_CHECK(events->size() <= 1);
        for (const auto& event : *events) qf::fuzz::checkEvent(event);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto map = qf::MIDILearnMap::fromJson(text);
    if (!map) return 0;

    const auto written = map->toJson(); // a read id is valid UTF-8, so it can be written
    QF_FUZZ_CHECK(written.has_value());
    const auto again = qf::MIDILearnMap::fromJson(*written);
    QF_FUZZ_CHECK(again && again->bindings == map->bindings);

    // Each bound control as note-on, note-off, control change and its LSB,
    // for the first bindings (a long list only repeats the same checks).
    std::size_t n = 0;
    for (const qf::MIDIBinding& b : map->bindings) {
        if (++n > 64) break;
        const int channel = b.status & 0x0F;
        for (const int type : {0x80, 0x90, 0xB0, b.status & 0xF0}) feed(*map, std::uint8_t(type | channel), b.data1);
        feed(*map, std::uint8_t(0xB0 | channel), std::uint8_t(b.data1 + 32));
    }
    for (const int status : {0x80, 0x90, 0xB0, 0xBF, 0xE0})
        for (const int data1 : {0, 1, 7, 39, 60, 127}) feed(*map, std::uint8_t(status), std::uint8_t(data1));

    for (const qf::MIDIBinding& b : map->bindings) (void)b.label();
    return 0;
}
