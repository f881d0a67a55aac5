#pragma once
// The one file-open panel of the views that pick files (sound effects,
// loops, sampler pads, the deck picture), over the desktop's Panels.
//
// Main thread only.
#include "Desktop/Panels.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qf::OpenPanel {

using FileType = desktop::FileType;

// The program's audio files.
FileType audio();
// What the image readers of this Qt can read.
FileType images();

// Title and message are both `title`; the accept button reads `prompt`.
// `completion` gets the chosen files of the given types, once, and never on
// a cancel. With no window open it runs before this returns.
void chooseFiles(const QString& title, const QString& prompt, const std::vector<FileType>& types, bool multiple,
                 std::function<void(QStringList)> completion);

} // namespace qf::OpenPanel
