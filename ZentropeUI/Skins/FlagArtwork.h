#pragma once
// The built-in flag picture, the cloth's default. Main thread or any thread
// (QPainter on a QImage).
#include <QImage>

namespace qf::FlagArtwork {

// Five stripes, the hoist triangle and its star; qRound(1.5 × height) wide,
// ARGB32 premultiplied in sRGB. Null for a height below 1.
QImage puertoRico(int height);

} // namespace qf::FlagArtwork
