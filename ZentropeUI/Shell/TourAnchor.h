#pragma once
// The regions of the main window the welcome tour points at.

namespace qf {

enum class TourAnchor { waveforms, deckA, mixer, deckB, library, automix, toolbar };

} // namespace qf
