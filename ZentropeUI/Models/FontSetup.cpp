/*
 * Points fontconfig at the built-in configuration path unless FONTCONFIG_FILE is already set and
 * not empty. It has to run before fontconfig first loads its configuration.
 */
#include "ZentropeUI/Models/FontSetup.h"

#include <QByteArray>
#include <QtGlobal>

namespace qf {

const char* pinnedFontConfigFile() { return QF_FONTCONFIG_FILE; }

void usePinnedFonts() {
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", QByteArray(QF_FONTCONFIG_FILE));
}

} // namespace qf
