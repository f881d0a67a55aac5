#pragma once
// The performance screen's views on the app model, set into the main view:
// the header bar, a deck panel and a scrolling waveform per deck, the mixer
// and the library panel, each control connected to the model that does the work. The app
// model (and so its deck and library models) must outlive the view.
// Main thread.
#include <array>

namespace qf {

class AppModel;
class ControllerStatusButton;
class DeckPanelView;
class HeaderBar;
class LayoutSettings;
class LibraryPanel;
class MIDILearnHost;
class MainView;
class MixerView;
class ScrollingWaveformView;

struct AppViews {
    HeaderBar* header = nullptr;
    std::array<DeckPanelView*, 2> panels{};
    std::array<ScrollingWaveformView*, 2> waveforms{};
    MixerView* mixer = nullptr;
    LibraryPanel* library = nullptr;
    // The header's controller pill, and the MIDI Learn window's presenter.
    ControllerStatusButton* controllerButton = nullptr;
    MIDILearnHost* learnHost = nullptr;
};

// Builds the views for decks A and B (an app model with fewer decks gets
// none) and places them; the main view owns them.
AppViews installAppViews(MainView& view, AppModel& app, LayoutSettings& layout);

} // namespace qf
