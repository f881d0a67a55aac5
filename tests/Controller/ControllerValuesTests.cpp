// MIDIMessage's derived members and monitor text; ControllerEvent's equality
// and stem parts.
#include "AudioEngine/StemBuffers.h"
#include "Controller/ControllerEvent.h"
#include "Controller/MIDIMessage.h"
#include "ControllerEventTesting.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

// Channels are numbered from 1, so the low four bits of the status plus one give the number: 0x8F
// is channel 16 and 0xB6 is channel 7. A note-on status with data2 of 0 has to come back as
// noteOff, which is why the first two rows differ only in that byte.
TEST(MIDIMessage, KindChannelAndDescription) {
    struct Row {
        std::uint8_t status, data1, data2;
        MIDIMessage::Kind kind;
        int channel;
        const char* description;
    };
    const Row rows[] = {
        {0x90, 0x0B, 0x7F, MIDIMessage::Kind::noteOn, 1, "ch 1  Note On    11  \u2192  127"},
        {0x90, 0x0B, 0x00, MIDIMessage::Kind::noteOff, 1, "ch 1  Note Off   11  \u2192    0"},
        {0x8F, 0x3C, 0x40, MIDIMessage::Kind::noteOff, 16, "ch16  Note Off   60  \u2192   64"},
        {0xB6, 0x40, 0x01, MIDIMessage::Kind::controlChange, 7, "ch 7  CC         64  \u2192    1"},
        {0xE3, 0x00, 0x40, MIDIMessage::Kind::other, 4, "ch 4  0xE3        0  \u2192   64"},
    };
    for (const Row& r : rows) {
        const MIDIMessage m{r.status, r.data1, r.data2, 0};
        SCOPED_TRACE(r.description);
        EXPECT_EQ(m.kind(), r.kind);
        EXPECT_EQ(m.channel(), r.channel);
        // The text is compared whole, so the padding that lines up the columns counts as much as
        // the words.
        EXPECT_EQ(m.description(), r.description);
    }
}

TEST(MIDIMessage, EqualityIncludesTime) {
    EXPECT_EQ((MIDIMessage{0x90, 11, 127, 1.5}), (MIDIMessage{0x90, 11, 127, 1.5}));
    // Only the time differs here, so dropping it from the comparison would make this line fail.
    EXPECT_NE((MIDIMessage{0x90, 11, 127, 1.5}), (MIDIMessage{0x90, 11, 127, 0}));
}

TEST(ControllerEvent, EqualityIsTheCaseAndEveryField) {
    using E = ControllerEvent;
    const E turn = E::JogTurn{1, 3, E::JogSurface::ring, 2.0};
    EXPECT_EQ(turn, (E::JogTurn{1, 3, E::JogSurface::ring, 2.0}));
    // Doubles are compared exactly. Tests that compute a position go through test::nearlyEqual
    // instead.
    EXPECT_NE(turn, (E::JogTurn{1, 3, E::JogSurface::ring, 2.001}));
    EXPECT_NE(turn, (E::JogTurn{1, 3, E::JogSurface::top, 2.0}));
    // The same fields under another case are another event.
    EXPECT_NE(E(E::Play{0}), E(E::Cue{0}));
    EXPECT_NE(E(E::Stem{0, E::StemPart::drums}), E(E::StemSolo{0, E::StemPart::drums}));
    // Quantize carries no fields, so matching the case alone is enough.
    EXPECT_EQ(E(E::Quantize{}), E(E::Quantize{}));
}

TEST(ControllerEvent, StemPartsFollowTheEngineStems) {
    using E = ControllerEvent;
    EXPECT_EQ(E::stemPart(0), E::StemPart::vocals);
    EXPECT_EQ(E::stemPart(1), E::StemPart::drums);
    EXPECT_EQ(E::stemPart(2), E::StemPart::instrumental);
    // An index outside 0 to 2 gives an empty optional on either side, so a caller has to test the
    // result before using it.
    EXPECT_EQ(E::stemPart(3), std::nullopt);
    EXPECT_EQ(E::stemPart(-1), std::nullopt);
    const Stem engine[] = {Stem::vocals, Stem::drums, Stem::instrumental};
    // Reordering either enum breaks this loop, even if both still hold the same names.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(int(E::allStemParts[i]), int(i));
        EXPECT_EQ(int(engine[i]), int(E::allStemParts[i])); // the hub maps a part to a stem by raw value
    }
}

} // namespace
} // namespace qf
