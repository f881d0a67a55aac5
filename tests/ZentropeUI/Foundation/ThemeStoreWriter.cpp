// A child for the crash-safety test: over the folder in argv[1], applies two
// background colours alternately until it is killed.
#include "ZentropeUI/Foundation/ThemeStore.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    qf::ThemeStore store(QString::fromLocal8Bit(argv[1]));
    for (unsigned i = 0;; ++i)
        store.setColor(qf::ThemePalette::Role::background, i % 2 ? u"#102030" : u"#302010");
}
