#pragma once
// The pictures skins draw, decoded once and kept for the whole run: "pr"
// for the built-in flag, the bare file name for the cloth's full picture,
// "photo:" + the name for the photo's copy of at most 2560 pixels. A file
// that cannot be read caches nothing, so it is tried again next time.
//
// Main thread only.
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QImage>

namespace qf::SkinImages {

// The cloth's picture: the flag for kind puertoRico, the whole file for an
// image skin with a bare name inside the theme store's "Images"; else null.
QImage cloth(const DeckSkin& skin);
// The photo's picture, oriented and at most 2560 on its largest side.
// `allowAbsolute`: the developer override's absolute path may be read.
QImage photo(const DeckSkin& skin, bool allowAbsolute = false);

// Testing: forgets every picture.
void clearForTesting();

} // namespace qf::SkinImages
