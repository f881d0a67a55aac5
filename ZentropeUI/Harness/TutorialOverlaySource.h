#pragma once
// Where the main window's tutorial overlay reads its state in the running
// program: the tutorial director's published values.
#include "ZentropeUI/Harness/TutorialOverlay.h"

namespace qf::tutorial {

struct OverlaySource {
    ObservableObject* object = nullptr;
    TutorialOverlay::Read read;
};
OverlaySource directorSource();

} // namespace qf::tutorial
