#include "ZentropeUI/Harness/TutorialOverlaySource.h"

#include "Platform/Model/Published.h"

namespace qf::tutorial {

// Until the director publishes here, the overlay shows its initial state.
OverlaySource directorSource() {
    static ObservableObject* quiet = new ObservableObject;
    return {quiet, [] { return Presentation{}; }};
}

} // namespace qf::tutorial
