/*
 * Lets a widget take dropped local files without subclassing it: an event filter answers the
 * target's drag events and passes the URLs to a callback. The same URL test runs on enter, move
 * and drop. A hover flag kept between events limits the hover callback to real changes.
 */
#include "ZentropeUI/Foundation/FileDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace qf {

// Null data, no URLs and no local file all give an empty list, which the filter answers with a
// refusal.
QList<QUrl> localFileUrls(const QMimeData* mime) {
    QList<QUrl> out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls()) {
        // A file URL naming another host is a network share, not a local file.
        const QString host = url.host();
        if (url.isLocalFile() && (host.isEmpty() || host == u"localhost") && !url.path().isEmpty())
            out.append(url);
    }
    return out;
}

namespace {
class FileDropFilter : public QObject {
public:
    FileDropFilter(QWidget* target, std::function<bool(const QList<QUrl>&)> onDrop, std::function<void(bool)> onHover)
        : QObject(target), onDrop_(std::move(onDrop)), onHover_(std::move(onHover)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (localFileUrls(e->mimeData()).isEmpty()) {
                e->ignore();
            } else {
                e->acceptProposedAction();
                if (event->type() == QEvent::DragEnter) setHovering(true);
            }
            return true;
        }
        case QEvent::DragLeave:
            setHovering(false);
            return QObject::eventFilter(watched, event);
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // Qt sends no DragLeave after a drop, so hovering ends here, before onDrop_ runs.
            setHovering(false);
            const QList<QUrl> urls = localFileUrls(e->mimeData());
            // The callback never gets an empty list, and its false return refuses the drop.
            if (!urls.isEmpty() && onDrop_(urls)) {
                e->acceptProposedAction();
            } else {
                e->ignore();
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    void setHovering(bool on) {
        // Leaving after a refused enter therefore reports nothing.
        if (on == hovering_) return;
        hovering_ = on;
        if (onHover_) onHover_(on);
    }

    std::function<bool(const QList<QUrl>&)> onDrop_;
    std::function<void(bool)> onHover_;
    bool hovering_ = false;
};
} // namespace

void installFileDrop(QWidget* target, std::function<bool(const QList<QUrl>&)> onDrop,
                     std::function<void(bool)> onHover) {
    target->setAcceptDrops(true);
    // The target is the filter's parent and deletes it.
    target->installEventFilter(new FileDropFilter(target, std::move(onDrop), std::move(onHover)));
}

} // namespace qf
