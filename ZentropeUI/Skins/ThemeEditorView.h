#pragma once
// The "Themes & Skins" window: THEMES (the templates, Save, Update, Back to
// Quillfen Default, rename and delete), DECK SKINS (two skin editors) and
// COLORS (the ten roles and the colour editor). Everything goes through
// ThemeStore::shared() at once; the view keeps only its own state (the
// selected role, the popovers' texts, the dialog). Main thread.
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QScrollArea;

namespace qf {

class ColorEditor;
class PanelScroll;
class Popover;
class SkinEditor;

// Four palette colours of a template: panel, deck A, deck B, cue; grey
// where a text is no colour.
class TemplateSwatch : public QWidget {
public:
    explicit TemplateSwatch(QWidget* parent = nullptr);
    void setTemplate(const ThemeTemplate& t);
    const ThemeTemplate& templ() const { return template_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ThemeTemplate template_;
};

class ThemeEditorView : public QWidget {
public:
    explicit ThemeEditorView(QWidget* parent = nullptr);
    ~ThemeEditorView() override;

    ThemePalette::Role role() const { return role_; }
    void selectRole(ThemePalette::Role role);

    // The THEMES column.
    int templateRowCount() const;
    QWidget* templateRow(int i) const;
    // The row's menu (built on each call), null for the built-in row.
    QMenu* contextMenuFor(int row);
    QPushButton* saveButton() const { return save_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* defaultButton() const { return default_; }
    Popover* savePopover() const { return savePopover_; }
    QLineEdit* saveField() const { return saveField_; }
    Popover* renamePopover() const { return renamePopover_; }
    QLineEdit* renameField() const { return renameField_; }
    QMessageBox* deleteDialog() const { return deleteDialog_; }
    void startRename(const ThemeTemplate& t);
    void startDelete(const ThemeTemplate& t);

    // The DECK SKINS column.
    SkinEditor* skinEditor(int deck) const;
    PanelScroll* skinScroll() const { return skinScroll_; }

    // The COLORS column.
    ColorEditor* colorEditor() const { return colorEditor_; }
    QWidget* roleRow(ThemePalette::Role role) const;
    QLabel* warningLabel() const { return warning_; }
    QWidget* warningRow() const { return warningRow_; }

    // Re-reads the store.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* buildThemes();
    QWidget* buildSkins();
    QWidget* buildColors();
    QWidget* sectionTitle(const QString& title, const QString& intro, QWidget* parent);
    void makeColorEditor();
    void openSave();

    ThemePalette::Role role_ = ThemePalette::Role::deckA;
    QWidget* themesColumn_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QScrollArea* rowsArea_ = nullptr;
    std::vector<QWidget*> rows_;
    QPushButton* save_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* default_ = nullptr;
    Popover* savePopover_ = nullptr;
    QLineEdit* saveField_ = nullptr;
    Popover* renamePopover_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    std::optional<ThemeTemplate> renaming_;
    QPointer<QMessageBox> deleteDialog_;
    std::optional<ThemeTemplate> deleting_;
    PanelScroll* skinScroll_ = nullptr;
    SkinEditor* skins_[2] = {nullptr, nullptr};
    QWidget* colorsHost_ = nullptr;
    std::vector<QWidget*> roleRows_;
    ColorEditor* colorEditor_ = nullptr;
    QWidget* editorSlot_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warning_ = nullptr;
    std::vector<QLabel*> titles_, intros_;
};

// The one window of the run, made on the first show() and only hidden when
// closed.
class ThemeWindow {
public:
    static constexpr const char* title = "Themes & Skins";
    static constexpr const char* frameName = "QuillfenThemes";
    // Makes the window on the first call (then `onMake` runs with it: frame
    // keeping, shortcuts); shows, raises and activates it.
    static void show();
    static void setOnMake(std::function<void(QWidget&)> onMake);
    // The window, null before the first show().
    static ThemeEditorView* window();
    // Deletes the window (the app's end, before the theme store).
    static void destroy();
};

} // namespace qf
