#pragma once
// The Announcer tab: the composer on the left (script, drops volume, the
// engine row and its info row, the effects row, the drop row), a rule, and
// the 320-wide library pane on the right, which its installer fills. Every
// control reads or writes the Announcer model; of the app model only the
// drops volume. The view's own state (the pane's list, its drag highlight,
// the key sheet's flag) starts afresh with each view and is never saved.
// The "Announcer" alert shows the model's error and clears it however it
// closes. Main thread.
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/SmallSwitch.h"
#include "ZentropeUI/Foundation/WrappedText.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QScrollArea;

namespace qf {

class AnnouncerView;
class AnnouncerViewModel;
class AppModel;

// The language's name in English ("English (United States)"), or the code
// itself when it names no language.
QString voiceLanguageName(const QString& code);
// The Supertonic quality band of a step count: "Fast", "Standard", "Best".
QString supertonicQualityLabel(std::int64_t steps);
// The whole percentage of a download's progress; NaN and values outside 0…1 clamp.
int downloadPercent(double progress);

// The script editor: a plain-text editor over a rounded field, with the
// placeholder painted over its top-leading corner while the script is empty.
class ScriptField : public QWidget {
public:
    static constexpr int minimumHeight = 54;
    explicit ScriptField(QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return editor_; }
    QWidget* placeholder() const { return placeholder_; }
    static const QString& placeholderText();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QPlainTextEdit* editor_;
    QWidget* placeholder_;
};

// The drop name field: a frameless line edit, 130 × 28, padded 8 left and
// right, over a rounded field.
class DropNameField : public QWidget {
public:
    explicit DropNameField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLineEdit* edit_;
};

// The bar of a running download, `fraction` of its width in the tint.
class DownloadBar : public PaintedWidget {
public:
    static constexpr int barWidth = 220;
    explicit DownloadBar(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return {barWidth, 6}; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    double fraction_ = 0;
};

// The composer's six rows and the engine blocks, all following the model.
class AnnouncerComposer : public QWidget {
public:
    AnnouncerComposer(AnnouncerView& view, QWidget* parent = nullptr);
    void refresh();
    void refreshVolume();
    // The context menu of cloud voice chip `voice`: "Open Voice Page".
    std::unique_ptr<QMenu> makeVoicePageMenu(std::size_t voice);

    // Rows, top to bottom.
    ScriptField* script = nullptr;
    QWidget* volumeRow = nullptr;
    QWidget* engineRow = nullptr;
    QWidget* infoRow = nullptr;
    QWidget* effectsRow = nullptr;
    QWidget* dropRow = nullptr;

    // Row 2.
    LineSlider* volume = nullptr;
    PaintedText* volumeReadout = nullptr;
    // Row 3.
    std::vector<ChipButton*> engineChips;
    QWidget* engineRule = nullptr;
    QWidget* supertonicControls = nullptr;
    MenuButton* supertonicVoiceMenu = nullptr;
    MenuButton* languageMenu = nullptr;
    LabeledSlider* supertonicSpeed = nullptr;
    MenuButton* qualityMenu = nullptr;
    QWidget* systemControls = nullptr;
    MenuButton* systemVoiceMenu = nullptr;
    LabeledSlider* rateSlider = nullptr;
    LabeledSlider* pitchSlider = nullptr;
    QWidget* cloudControls = nullptr;
    std::vector<ChipButton*> cloudVoiceChips;
    MenuButton* cloudModelMenu = nullptr;
    PillButton* keyButton = nullptr;
    // Row 4.
    QWidget* downloading = nullptr;
    DownloadBar* downloadBar = nullptr;
    PaintedText* downloadText = nullptr;
    TextButton* cancelButton = nullptr;
    QWidget* notInstalled = nullptr;
    WrappedText* notInstalledText = nullptr;
    PillButton* downloadButton = nullptr;
    QWidget* installed = nullptr;
    PaintedText* installedText = nullptr;
    TextButton* removeButton = nullptr;
    QWidget* systemHint = nullptr;
    WrappedText* systemHintText = nullptr;
    PillButton* getVoicesButton = nullptr;
    TextButton* refreshButton = nullptr;
    QWidget* cloudSettings = nullptr;
    LabeledSlider* cloudSpeed = nullptr;
    LabeledSlider* cloudStyle = nullptr;
    LabeledSlider* cloudStability = nullptr;
    PaintedText* characterCount = nullptr;
    QWidget* keyHint = nullptr;
    PillButton* addKeyButton = nullptr;
    // Row 5.
    SmallSwitch* fxSwitch = nullptr;
    QScrollArea* presetScroller = nullptr;
    std::vector<ChipButton*> presetChips;
    // Row 6.
    MenuButton* introMenu = nullptr;
    MenuButton* outroMenu = nullptr;
    DropNameField* nameField = nullptr;
    PillButton* previewButton = nullptr;
    ChipButton* saveButton = nullptr;
    SmallSpinner* spinner = nullptr;

private:
    QWidget* makeVolumeRow();
    QWidget* makeEngineRow();
    QWidget* makeInfoRow();
    QWidget* makeEffectsRow();
    QWidget* makeDropRow();
    void fillStingerMenu(QMenu& menu, bool intro);
    void fillSystemVoiceMenu(QMenu& menu);

    AnnouncerView& view_;
    AnnouncerViewModel& model_;
};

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
