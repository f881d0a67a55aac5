#pragma once
// The file importer. Qt's chooser takes either files or folders; importing
// to the library takes both in one selection, so ours is the non-native
// dialog whose accept also takes selected folders. Library mode: folders and
// audio files, several at once; deck mode: one audio file.
#include "ZentropeUI/Shell/MainViewHost.h"

#include <QFileDialog>

namespace qf {

class FileChooser : public QFileDialog {
    Q_OBJECT
public:
    static const QString audioFilter;

    FileChooser(ImporterMode mode, QWidget* parent = nullptr);
    ImporterMode mode() const { return mode_; }

public slots:
    void accept() override;

signals:
    // The chosen files and folders, once, when the dialog is accepted.
    void chosen(const QList<QUrl>& urls);

private:
    ImporterMode mode_;
};

} // namespace qf
