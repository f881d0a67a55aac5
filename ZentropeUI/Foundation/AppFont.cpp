#include "ZentropeUI/Foundation/AppFont.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QApplication>
#include <QFont>

namespace qf {

void usePinnedApplicationFont() {
    // The platform's size stays; only the family (and its plain width: the
    // family also has condensed faces) is ours. Without a class name this
    // also drops the per-class fonts a platform theme may set.
    QFont font = QApplication::font();
    font.setFamilies({QString::fromLatin1(Theme::fontFamily)});
    font.setStretch(QFont::Unstretched);
    QApplication::setFont(font);
}

} // namespace qf
