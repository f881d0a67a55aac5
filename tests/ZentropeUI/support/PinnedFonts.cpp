// The widget tests measure and render text: pin the program's font family
// before the shared Qt test main makes the application, and give Qt's own
// widgets that family once it exists, as the program's entry does.
#include "ZentropeUI/Foundation/AppFont.h"
#include "ZentropeUI/Foundation/FontSetup.h"

#include <gtest/gtest.h>

namespace {

class ApplicationFont : public ::testing::Environment {
    void SetUp() override { qf::usePinnedApplicationFont(); }
};

const bool pinned = (qf::usePinnedFonts(), ::testing::AddGlobalTestEnvironment(new ApplicationFont), true);

} // namespace
