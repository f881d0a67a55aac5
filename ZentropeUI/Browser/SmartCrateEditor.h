#pragma once
// The smart crate editor: a window-modal sheet over the main window that
// edits its own copy of a draft (name, all/any, the rules) with a live
// count of the tracks the rules match, and writes to the library only on
// Create or Save. It never closes itself: Escape, the close button, Cancel
// and Create/Save call `onDone` once, and the presenter closes it. Main
// thread.
#include "ZentropeUI/Browser/SmartCrateDraft.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qf {

class SidebarGlyphButton;

// A number in the user's locale: every finite reading of an edit changes the
// value; leaving the field shows the value again.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    NumberField(std::function<void(double)> onValue, QWidget* parent = nullptr);
    void showValue(double value);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void(double)> onValue_;
    double value_ = 0;
};

// One rule's controls; it keeps its widgets while its rule changes.
class SmartRuleRow : public QWidget {
    Q_OBJECT
public:
    SmartRuleRow(QWidget* parent = nullptr);
    void show(const SmartRule& rule, KeyNotation notation);

    QComboBox* fieldPicker = nullptr;
    QComboBox* opPicker = nullptr;
    QLineEdit* textField = nullptr;
    NumberField* number = nullptr;
    QLabel* andLabel = nullptr;
    NumberField* number2 = nullptr;
    QLabel* unitLabel = nullptr;
    QComboBox* keyPicker = nullptr;
    QComboBox* colorPicker = nullptr;
    SidebarGlyphButton* removeButton = nullptr;

    // What the row's controls ask for.
    std::function<void(SmartRule::Field)> onField;
    std::function<void(SmartRule::Op)> onOp;
    std::function<void(std::string)> onText;
    std::function<void(double)> onNumber, onNumber2;
    std::function<void()> onRemove;

private:
    std::optional<SmartRule::Field> shownField_;
    std::optional<KeyNotation> shownNotation_;
};

class SmartCrateEditor : public QDialog {
    Q_OBJECT
public:
    using DoneFn = std::function<void(std::optional<LibraryViewModel::CrateID>)>;

    SmartCrateEditor(LibraryViewModel& library, SmartCrateDraft draft, DisplaySettings& display, DoneFn onDone,
                     QWidget* parent = nullptr);
    ~SmartCrateEditor() override;

    const SmartCrateDraft& draft() const { return draft_; }
    QString titleText() const;
    QString countText() const;
    QLineEdit* nameField() const { return name_; }
    QComboBox* matchPicker() const { return match_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    SidebarGlyphButton* addRuleButton() const { return addRule_; }
    // The rows in rule order.
    std::vector<SmartRuleRow*> rows() const;
    bool isDone() const { return done_; }

    // Create or Save, as the confirm button does (nothing while disabled).
    void confirm();
    // Cancel, Escape and the close button.
    void reject() override;
    void accept() override { confirm(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void draftChanged();
    void syncRows();
    void recount();
    void finish(std::optional<LibraryViewModel::CrateID> crate);
    void editRule(const QUuid& id, const std::function<void(SmartRule&)>& change);

    LibraryViewModel& library_;
    SmartCrateDraft draft_;
    DisplaySettings& display_;
    DoneFn onDone_;
    bool done_ = false;
    QLabel* title_;
    QLineEdit* name_;
    QComboBox* match_;
    QVBoxLayout* rulesLayout_;
    SidebarGlyphButton* addRule_;
    QLabel* count_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    std::vector<QUuid> rowIDs_;
    std::map<QUuid, SmartRuleRow*> rowByID_;
};

} // namespace qf
