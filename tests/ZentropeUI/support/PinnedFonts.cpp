// The widget tests measure and render text: pin the program's font family
// before the shared Qt test main makes the application.
#include "ZentropeUI/Foundation/FontSetup.h"

namespace {
const bool pinned = (qf::usePinnedFonts(), true);
} // namespace
