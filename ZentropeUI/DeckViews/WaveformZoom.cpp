/*
 * Multiplies the visible time span by a factor and clamps it, so 50 s times 1.5 gives 60.
 */
#include "ZentropeUI/DeckViews/WaveformZoom.h"

#include <algorithm>
#include <cmath>

namespace qf {

void WaveformZoom::zoom(double factor) {
    const double product = secondsVisible() * factor;
    if (!std::isfinite(product)) return;
    const double next = std::min(maxSeconds, std::max(minSeconds, product));
    if (next != secondsVisible()) secondsVisible = next;
}

} // namespace qf
