/*
 * Holds the welcome tour's fixed texts and works out where its card stands. The overlay takes a
 * step from the table by index, turns the step's region into a hole and passes that hole to the
 * placement, which answers with the card's centre. The placement keeps no state, so it can be run
 * again on every frame or resize.
 */
#include "ZentropeUI/Shell/TourStep.h"

#include <algorithm>

namespace qf {

// The table must hold exactly TourStep::count entries: shows() checks an index against that count,
// and callers then index the vector unchecked. It is built on the first call and shared by
// reference afterwards.
const std::vector<TourStep>& TourStep::all() {
    static const std::vector<TourStep> steps = {
        {std::nullopt, QStringLiteral("hand.wave"), QStringLiteral("Bienvenido to Quillfen Pro"),
         QStringLiteral("A one-minute tour of the main parts. Replay it any time from Help \u25B8 Welcome Tour.")},
        {TourAnchor::library, QStringLiteral("tab.library"), QStringLiteral("Your music"),
         QStringLiteral("Import a folder or your exported music library. BPM, key and energy are analysed for you. "
                        "Drag a track onto a deck, or press Return to load it. The tabs above hold BPM Groups, Next "
                        "Track suggestions, the Set Planner, Automix, Bridges, the Announcer and the Sampler.")},
        {TourAnchor::deckA, QStringLiteral("disc"), QStringLiteral("Decks"),
         QStringLiteral("Each deck has CUE and PLAY, a platter (drag in a circle to scratch), the tempo fader with "
                        "SYNC, GRID (the beat-grid tools), and STEMS to drop the vocals, drums or instrumental. The "
                        "pads below switch between hot cues, auto loops, rolls and FX.")},
        {TourAnchor::waveforms, QStringLiteral("waveform"), QStringLiteral("Waveforms"),
         QStringLiteral("Both tracks scroll here against the beat grid, with hot cues and loops marked. Click a "
                        "waveform to make that deck the active one; the keyboard shortcuts act on it.")},
        {TourAnchor::mixer, QStringLiteral("slider.vertical.3"), QStringLiteral("Mixer"),
         QStringLiteral("Trim, three-band EQ (click HI, MID or LOW to kill a band), filter, channel faders and "
                        "crossfader. MASTER volume is in the header. The headphone buttons send a deck to your "
                        "headphones (on a controller like the DDJ-SB2), and CUE MIX blends cue and master.")},
        {TourAnchor::automix, QStringLiteral("infinity"), QStringLiteral("Automix"),
         QStringLiteral("Queue tracks and let Automix beat-match and blend them. Big tempo jumps get a Bridge built "
                        "from real music, or a Power Cut or Echo Out.")},
        {TourAnchor::toolbar, QStringLiteral("palette"), QStringLiteral("Make it yours"),
         QStringLiteral("The palette button opens Themes & Skins: colors, saved themes, and skins such as a waving "
                        "Puerto Rico flag on either deck. REC records your mix, the controller button shows your "
                        "DDJ-SB2 and MIDI Learn, and the output menu picks where the sound goes.")},
        {std::nullopt, QStringLiteral("checkmark.seal"), QStringLiteral("\u00A1Listo!"),
         QStringLiteral("Load a track on each deck, press PLAY, then SYNC on the second one. Have a great set.")},
    };
    return steps;
}

namespace tour {

QPointF cardPosition(std::optional<QRectF> hole, QSizeF size) {
    const double W = size.width(), H = size.height();
    if (!hole) return {W / 2, H / 2};
    const double halfW = cardWidth / 2 + margin; // 202
    const double halfH = placedHeight / 2 + margin; // 107
    // Follows the hole's centre but keeps the card 12 from the sides: in a window 1200 wide, x
    // stays between 202 and 998.
    const double x = std::min(W - halfW, std::max(hole->center().x(), halfW));
    // In a 1200 x 800 window, a hole ending at 260 leaves room, as 260 + 16 + 190 = 466, and the
    // centre is at 260 + 16 + 95 = 371.
    if (hole->bottom() + gap + placedHeight < H) return {x, hole->bottom() + gap + placedHeight / 2};
    if (hole->top() - gap - placedHeight > 0) return {x, hole->top() - gap - placedHeight / 2};
    // Reached only by tall holes, with no room below or above. The card then keeps level with the
    // hole's centre within the margins and tries the right side before the left.
    const double y = std::min(H - halfH, std::max(hole->center().y(), halfH));
    if (hole->right() + gap + cardWidth < W) return {hole->right() + gap + cardWidth / 2, y};
    return {std::min(W - halfW, std::max(hole->left() - gap - cardWidth / 2, halfW)), y};
}

} // namespace tour

} // namespace qf
