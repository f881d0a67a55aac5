/*
 * Keeps a process-wide list of widgets and their ids, and works out rectangles only when collect()
 * is called. Outside a tutorial add() leaves the list alone. An event filter on the registered
 * widgets turns changes of place or visibility into one signal, which watch() connects to a
 * callback. The signal carries no data, so a watcher has to collect again to learn the new places.
 */
#include "ZentropeUI/Foundation/TutorialTargets.h"

#include "ZentropeUI/Harness/DevFlags.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace qf {

namespace {

// Tells the watchers when a registered widget's place on screen changes.
class Registry : public QObject {
    Q_OBJECT
public:
    struct Entry {
        // Turns null when the widget is destroyed, so a stale entry is harmless until the next
        // add() drops it.
        QPointer<QWidget> widget;
        QString id;
    };
    std::vector<Entry> entries;

    void add(QWidget* widget, const QString& id) {
        // Removing the same pair first moves it to the end of the list, where it wins in
        // collect().
        std::erase_if(entries, [&](const Entry& e) { return !e.widget || (e.widget == widget && e.id == id); });
        entries.push_back({widget, id});
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
        emit moved();
    }

signals:
    void moved();

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            emit moved();
            break;
        default:
            break;
        }
        // False lets the event go on to the widget; the filter only watches.
        return false;
    }
};

Registry& registry() {
    static Registry* r = new Registry; // lives as long as the process
    return *r;
}

} // namespace

void TutorialTargets::add(QWidget* widget, const QString& id) {
    if (!widget || !DevFlags::tutorial()) return;
    registry().add(widget, id);
}

QHash<QString, QRect> TutorialTargets::collect(const QWidget* into) {
    QHash<QString, QRect> out;
    if (!into) return out;
    for (const auto& [widget, id] : registry().entries) {
        if (!widget) continue;
        if (widget != into && !into->isAncestorOf(widget)) continue;
        // Asks whether the widget would show if `into` were shown, so `into` itself need not be on
        // screen yet.
        if (widget != into && !widget->isVisibleTo(into)) continue;
        if (widget == into && into->isHidden()) continue;
        out.insert(id, QRect(widget->mapTo(into, QPoint(0, 0)), widget->size()));
    }
    return out;
}

QMetaObject::Connection TutorialTargets::watch(QObject* context, std::function<void()> onChange) {
    return QObject::connect(&registry(), &Registry::moved, context, std::move(onChange));
}

QString TutorialTargets::deckLetter(int deckIndex) { return deckIndex == 0 ? QStringLiteral("A") : QStringLiteral("B"); }

void TutorialTargets::clearForTesting() {
    for (auto& e : registry().entries)
        if (e.widget) e.widget->removeEventFilter(&registry());
    registry().entries.clear();
}

} // namespace qf

#include "TutorialTargets.moc"
