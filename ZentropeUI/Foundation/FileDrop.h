#pragma once
// Drop targets for files. Only local file URLs are taken: a link dragged
// from a browser, or a network or pseudo-protocol address, never reaches
// a decoder or the library; a drop without a local file is refused.
#include <QList>
#include <QUrl>
#include <functional>

class QMimeData;
class QWidget;

namespace qf {

// The local file URLs of a drag, in order.
QList<QUrl> localFileUrls(const QMimeData* mime);

// Makes `target` accept drags holding a local file; a drop hands those
// files to `onDrop`, whose answer accepts (true) or refuses it. `onHover`,
// when given, hears true as such a drag enters and false as it leaves or
// drops, for a drag-over highlight; a drag without a local file is never
// hovering.
void installFileDrop(QWidget* target, std::function<bool(const QList<QUrl>&)> onDrop,
                     std::function<void(bool)> onHover = {});

} // namespace qf
