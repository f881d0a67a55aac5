#pragma once
// Points fontconfig at the program's own configuration (one pinned family).
// Call before the Qt application object is made; an explicit FONTCONFIG_FILE
// in the environment wins.
namespace qf {
void usePinnedFonts();
const char* pinnedFontConfigFile();
} // namespace qf
