#pragma once
// The PNG writer every developer still shares. Main thread.
#include "ZentropeUI/Harness/DevFlags.h"

#include <QImage>
#include <QString>

namespace qf::DevSnapshot {

// A plain truncating write of a PNG with no text chunks. False on failure,
// with nothing left behind and nothing printed or logged.
bool writePNG(const QImage& image, const QString& path);

} // namespace qf::DevSnapshot
