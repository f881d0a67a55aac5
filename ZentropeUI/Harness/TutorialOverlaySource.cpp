/*
 * Pairs the shared director with a reader that holds it by reference, so the director must outlive
 * the reader.
 */
#include "ZentropeUI/Harness/TutorialOverlaySource.h"

#include "ZentropeUI/Harness/TutorialDirector.h"

namespace qf::tutorial {

OverlaySource directorSource() {
    TutorialDirector& director = TutorialDirector::shared();
    return {&director, [&director] { return director.presentation(); }};
}

} // namespace qf::tutorial
