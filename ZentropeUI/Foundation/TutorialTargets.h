#pragma once
// The on-screen targets a recorded tutorial points at, by id ("play.A",
// "pad.B.3", "wave.A" …). Views register their widgets while a tutorial is
// active; the overlay reads the rectangles when it paints, so rings follow
// every move and resize. One registry for the whole process. Main thread.
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace qf {

class TutorialTargets {
public:
    // Registers `widget` under `id`; nothing unless DevFlags::tutorial().
    // A widget may carry several ids; registering a pair again makes it the
    // latest.
    static void add(QWidget* widget, const QString& id);

    // Each id's rectangle in the coordinates of `into`. Of two widgets under
    // one id the later registration wins; hidden and destroyed widgets, and
    // widgets that are not `into` or inside it, are absent.
    static QHash<QString, QRect> collect(const QWidget* into);

    // Calls `onChange` (while `context` lives) when a registered widget
    // moves, resizes, shows or hides, or a registration is added.
    static QMetaObject::Connection watch(QObject* context, std::function<void()> onChange);

    // The deck letter of the ids: "A" for deck 0, "B" for any other.
    static QString deckLetter(int deckIndex);

    // Testing: forgets every registration.
    static void clearForTesting();
};

} // namespace qf
