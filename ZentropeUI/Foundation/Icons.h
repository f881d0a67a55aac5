#pragma once
// The views' icons, drawn as simple glyphs of our own (there is no icon
// theme): one painter for every id, filling `box` (a square works best) in
// one colour. Ids: the browser tabs' "tab.library" … "tab.sampler",
// "tablecells", "magnifyingglass", "xmark.circle.fill", "keyboard", Automix's style ids
// ("automix-fade" …), "infinity", "play.fill", "stop.fill", "forward.end.fill",
// "arrow.down", "metronome.fill", "chevron.down.circle", the history's
// "clock.arrow.circlepath", "doc.on.doc", "square.and.arrow.up" and "trash",
// the Bridges tab's "play.circle.fill", "stop.circle.fill", "plus",
// "arrow.right", "save" (a tray with a down arrow), "load" (an up arrow from a
// line), "stepper.up" and "stepper.down", the library sidebar's
// "music.note.list", "clock", "exclamationmark.triangle", "shippingbox",
// "gearshape", "folder.badge.plus", "music.note.house", "eye", "eye.fill",
// "ellipsis.circle", the smart crate editor's "plus.circle" and
// "minus.circle", and the welcome tour's "hand.wave", "disc", "waveform",
// "slider.vertical.3", "palette" and "checkmark.seal" (waveform and palette
// are the header's symbols), the BPM Groups and Next Track tabs' "chevron.right",
// "chevron.down", "stack" and "branch", and the MIDI controller views'
// "dial.medium.fill", "slider.horizontal.3" and "button.programmable", the
// duplicates sheet's "checkmark.circle"; an
// unknown id draws nothing. Main thread.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QStringView>

namespace qf {

void drawIcon(QPainter& p, QStringView id, const QRectF& box, const QColor& color);
// Whether drawIcon knows the id.
bool hasIcon(QStringView id);

} // namespace qf
