#pragma once
// The sheet in which the DJ pastes, saves, tests and removes the cloud
// voice service's key, and opens the service's key page and the two
// built-in voices' pages. The key lives only in the field until Save hands
// it to the model (which puts it in the keyring): it is never kept, logged
// or shown again. Everything else follows the model's hasAPIKey and
// keyStatus. Built afresh for each showing, with an empty field. Main thread.
#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qf {

class AnnouncerViewModel;

class APIKeySheet : public QDialog {
public:
    static constexpr int sheetWidth = 470, fieldWidth = 420, padding = 20, spacing = 12;

    explicit APIKeySheet(AnnouncerViewModel& model, QWidget* parent = nullptr);

    static QString helpText();
    static const QString& voiceNote();
    // The form of a key, for the empty field: the service's prefix and an ellipsis.
    static const QString& keyFormPlaceholder();
    static const QString& savedKeyPlaceholder();

    QLineEdit* field() const { return field_; }
    QPushButton* getKeyButton() const { return getKey_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* testButton() const { return test_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* doneButton() const { return done_; }
    const std::vector<QPushButton*>& voiceButtons() const { return voiceButtons_; }
    QLabel* status() const { return status_; }

    // Trims spaces, tabs and line breaks; nothing left does nothing (the
    // field keeps its text), else the model saves the key and the field empties.
    void save();

private:
    void refresh();
    void fitHeight();

    AnnouncerViewModel& model_;
    QLineEdit* field_ = nullptr;
    QPushButton* getKey_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* done_ = nullptr;
    std::vector<QPushButton*> voiceButtons_;
    QLabel* status_ = nullptr;
};

} // namespace qf
