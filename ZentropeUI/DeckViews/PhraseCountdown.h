#pragma once
// The capsule in a scrolling waveform's header: the section playing and the
// bars until the next one ("VERSE · 4 → DROP"), drawn in full at a quarter
// of the frame rate, with a spoken value. It takes no clicks: presses, drags
// and the wheel go on to the waveform under it, while its tooltip shows.
// Main thread.
#include "Analysis/TrackStructure.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/FrameCanvas.h"

namespace qf {

class PhraseCountdown final : public FrameCanvas {
public:
    static constexpr double width = 150, height = 19;

    explicit PhraseCountdown(DeckViewModel& deck, QWidget* parent = nullptr, FrameClock& clock = FrameClock::shared());

    // "Verse, 4 bars to Drop"; "No section" where none plays.
    static QString spoken(const TrackStructure& structure, double time);
    static void draw(QPainter& p, QSizeF size, const TrackStructure& structure, double time);
};

} // namespace qf
