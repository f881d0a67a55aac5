#pragma once
// The tag editor sheet: six tags of one track or of many at once, a shared
// value shown or the field marked "Mixed", and only the fields the user
// touched saved, into the library (never into the files). It never closes
// itself: Cancel, Escape, the close button and the end of Save call
// `onClose`, and the presenter closes it with dismiss(). Its rules are
// TagEditing's. Main thread.
#include "ZentropeUI/Browser/TagEditing.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qf {

class PaintedText;

class TagEditorView : public QDialog {
    Q_OBJECT
public:
    using Field = TagEditing::Field;
    static constexpr int sheetWidth = 460;
    static constexpr int padding = 20;
    static constexpr int regionSpacing = 12;
    static constexpr int genreMenuLimit = 30;

    TagEditorView(LibraryViewModel& library, std::vector<std::int64_t> ids, std::function<void()> onClose,
                  QWidget* parent = nullptr);
    ~TagEditorView() override;

    const std::vector<std::int64_t>& ids() const { return ids_; }
    // The library's tracks of the ids now.
    std::vector<LibraryTrack> tracks() const;
    const TagEditing::State& state() const { return state_; }

    // Save: the edit of the touched fields for the tracks still there, then onClose.
    void save();
    // Closes it for real (the presenter's call).
    void dismiss();

    QString titleText() const;
    // Empty unless one track is edited.
    QString fileNameText() const;
    QLineEdit* field(Field f) const; // every field but the comment
    QPlainTextEdit* commentField() const { return comment_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* genreButton() const { return genreButton_; } // null without known genres
    // The comment's visible lines, 2 to 4.
    int commentLines() const { return commentLines_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void refreshHeader();
    void edited(Field f, const QString& text);
    void refreshState();
    void fitComment();

    QPointer<LibraryViewModel> library_;
    std::vector<std::int64_t> ids_;
    std::function<void()> onClose_;
    TagEditing::State state_;
    bool loading_ = false;
    bool dismissing_ = false;
    int commentLines_ = 2;

    PaintedText* title_ = nullptr;
    QWidget* fileName_ = nullptr;
    std::map<Field, QLineEdit*> fields_;
    QPlainTextEdit* comment_ = nullptr;
    QToolButton* genreButton_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace qf
