#pragma once
// The Announcer tab: the composer on the left (script, drops volume, the
// engine row and its info row, the effects row, the drop row), a rule, and
// the 320-wide library pane on the right, which its installer fills. Every
// control reads or writes the Announcer model; of the app model only the
// drops volume. The view's own state (the pane's list, its drag highlight,
// the key sheet's flag) starts afresh with each view and is never saved.
// The "Announcer" alert shows the model's error and clears it however it
// closes. Main thread.
#include <QPointer>
#include <QWidget>

class QMessageBox;

namespace qf {

class AnnouncerComposer;
class AnnouncerViewModel;
class AppModel;

class AnnouncerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 12, spacing = 12, paneWidth = 320;

    AnnouncerView(AnnouncerViewModel& model, AppModel& app, QWidget* parent = nullptr);
    ~AnnouncerView() override;

    AnnouncerViewModel& model() const { return model_; }
    AppModel& app() const { return app_; }

    // The list the library pane shows (0: the saved drops).
    int libraryTab() const { return libraryTab_; }
    void setLibraryTab(int tab);
    // The library pane's drag highlight.
    bool isDropTargeted() const { return dropTargeted_; }
    void setDropTargeted(bool targeted);
    // The API key sheet is shown exactly while this is true.
    bool showingKeySheet() const { return showingKeySheet_; }
    void setShowingKeySheet(bool showing);

    // Puts `pane` into the 320-wide column (the view owns it; a former pane is deleted).
    void setLibraryPane(QWidget* pane);
    QWidget* libraryPane() const { return pane_; }
    QWidget* paneColumn() const { return column_; }
    QWidget* rule() const { return rule_; }
    AnnouncerComposer* composer() const { return composer_; }
    QMessageBox* alert() const { return alert_; }

signals:
    // libraryTab, isDropTargeted or showingKeySheet changed.
    void viewStateChanged();

private:
    void presentError();

    AnnouncerViewModel& model_;
    AppModel& app_;
    int libraryTab_ = 0;
    bool dropTargeted_ = false;
    bool showingKeySheet_ = false;
    AnnouncerComposer* composer_ = nullptr;
    QWidget* rule_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* pane_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace qf
