/*
 * Shows a smart crate draft as a dialog and reports the outcome once through onDone_. User input
 * runs from a row's widget through its callback into draft_, and draftChanged then writes the
 * draft back to the rows, the match count and the confirm button. Rows hold no rule of their own:
 * they are tied to rules by id, and show() must be able to run during typing without disturbing
 * the field. Confirming writes to the library before finish(); cancelling, Escape and closing go
 * straight to finish(). The dialog doesn't close itself, since that is left to whoever receives
 * onDone_.
 */
#include "ZentropeUI/Browser/SmartCrateEditor.h"
#include "ZentropeUI/Foundation/StockPalette.h"

#include "Library/TrackColor.h"
#include "ZentropeUI/Browser/SidebarFoot.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

using namespace SmartCrateEditing;

namespace {

QFont editorRowFont() { return Theme::font(12, Theme::Weight::regular); }

QLabel* editorLabel(const QString& text, QWidget* parent, bool tertiary = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(editorRowFont());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, tertiary ? Theme::dimText() : Theme::text());
    l->setPalette(pal);
    return l;
}

// A picker whose entry is set without telling its own handler.
void showIndex(QComboBox* box, int index) {
    // An index of -1 is allowed and clears the selection.
    if (box->currentIndex() == index) return;
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
}

} // namespace

// ---------------------------------------------------------------- number field

NumberField::NumberField(std::function<void(double)> onValue, QWidget* parent)
    : QLineEdit(parent), onValue_(std::move(onValue)) {
    setFixedWidth(60);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // textEdited comes from the user's typing and not from setText, so writing a value into the
    // field never calls back into onValue_.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Only a finite reading changes the value.
        if (auto v = readNumber(text)) {
            value_ = *v;
            if (onValue_) onValue_(*v);
        }
    });
}

// The value is stored even while the field has focus, so that leaving the field later shows the
// latest one, whether it was typed or came from the draft.
void NumberField::showValue(double value) {
    value_ = value;
    if (hasFocus()) return; // what is being typed stays until the field is left
    const QString text = numberText(value);
    if (this->text() != text) setText(text);
}

// Text that could not be read is replaced here by the last good value: 128 changed to "abc"
// returns to "128". A typed 12.34 is shown as "12.3", but value_ and the rule keep 12.34.
void NumberField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    setText(numberText(value_));
}

// ---------------------------------------------------------------- rule row

SmartRuleRow::SmartRuleRow(QWidget* parent) : QWidget(parent) {
    // The widgets for all kinds of rule are made once and share the row; show() decides which of
    // them are visible. Changing a rule's field therefore needs no new row.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    fieldPicker = new QComboBox(this);
    fieldPicker->setFixedWidth(130);
    for (SmartRule::Field f : SmartRule::allFields)
        fieldPicker->addItem(QString::fromUtf8(SmartRule::label(f).data(), qsizetype(SmartRule::label(f).size())));
    // activated reports a choice made by the user, not setCurrentIndex, so filling the pickers
    // from a rule does not count as an edit.
    connect(fieldPicker, &QComboBox::activated, this, [this](int i) {
        if (onField && i >= 0 && i < int(SmartRule::allFields.size())) onField(SmartRule::allFields[std::size_t(i)]);
    });
    opPicker = new QComboBox(this);
    opPicker->setFixedWidth(140);
    connect(opPicker, &QComboBox::activated, this, [this](int i) {
        // The entries are those of the field last shown, so the index is translated through
        // shownField_ and not through a fixed list. Before the first show() there is no field and
        // nothing to report.
        if (!onOp || !shownField_) return;
        const auto ops = SmartRule::ops(*shownField_);
        if (i >= 0 && i < int(ops.size())) onOp(ops[std::size_t(i)]);
    });
    textField = new QLineEdit(this);
    textField->setPlaceholderText(QStringLiteral("text"));
    textField->setFixedWidth(180);
    connect(textField, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (onText) onText(t.toStdString());
    });
    number = new NumberField([this](double v) {
        if (onNumber) onNumber(v);
    }, this);
    andLabel = editorLabel(QStringLiteral("and"), this);
    number2 = new NumberField([this](double v) {
        if (onNumber2) onNumber2(v);
    }, this);
    unitLabel = editorLabel(QString(), this, true);
    keyPicker = new QComboBox(this);
    keyPicker->setFixedWidth(170);
    connect(keyPicker, &QComboBox::activated, this, [this](int i) {
        // The rule gets the Camelot text whatever notation the entries are displayed in, so
        // switching notation never changes a stored rule. Keys use the same callback as typed text
        // because both live in the rule's text.
        if (onText && i >= 0 && i < int(keys().size())) onText(keys()[std::size_t(i)].camelot());
    });
    colorPicker = new QComboBox(this);
    colorPicker->setFixedWidth(110);
    for (std::string_view name : TrackColor::names)
        colorPicker->addItem(QString::fromUtf8(name.data(), qsizetype(name.size())));
    connect(colorPicker, &QComboBox::activated, this, [this](int i) {
        // A colour is stored as its position in TrackColor::names, in the same number that numeric
        // rules use; colorIndex turns it back into an entry.
        if (onNumber && i >= 0) onNumber(double(i));
    });
    removeButton = new SidebarGlyphButton(QStringLiteral("minus.circle"), 14, [] { return Theme::labelText(); }, this);
    removeButton->setToolTip(QStringLiteral("Remove this rule"));
    removeButton->setAccessibleName(QStringLiteral("Remove rule"));
    connect(removeButton, &QAbstractButton::clicked, this, [this] {
        if (onRemove) onRemove();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{fieldPicker, opPicker, textField, number, andLabel, number2,
                                                       unitLabel, keyPicker, colorPicker})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(removeButton);
}

// Fills the row from a rule. It runs after each edit, including one made in this very row, so each
// part is written only when it differs or leaves a focused field alone.
void SmartRuleRow::show(const SmartRule& rule, KeyNotation notation) {
    const auto kind = SmartRule::kind(rule.field);
    const auto ops = SmartRule::ops(rule.field);
    // Operators depend on the field, so the list is refilled only when the field changes. Clearing
    // drops the selection, which is why the current operator is selected further down, after the
    // refill.
    if (shownField_ != rule.field) {
        const QSignalBlocker quiet(opPicker);
        opPicker->clear();
        for (SmartRule::Op op : ops)
            opPicker->addItem(QString::fromUtf8(SmartRule::label(op).data(), qsizetype(SmartRule::label(op).size())));
        shownField_ = rule.field;
    }
    // The entries follow the order of keys(), so an index means the same key in either notation.
    // As with the operators, the selection is restored after the refill.
    if (shownNotation_ != notation) {
        const QSignalBlocker quiet(keyPicker);
        keyPicker->clear();
        for (const MusicalKey& key : keys()) keyPicker->addItem(bothTexts(key, notation));
        shownNotation_ = notation;
    }
    const auto fieldAt = std::find(SmartRule::allFields.begin(), SmartRule::allFields.end(), rule.field);
    showIndex(fieldPicker, int(fieldAt - SmartRule::allFields.begin()));
    const auto opAt = std::find(ops.begin(), ops.end(), rule.op);
    // An operator that the field does not offer shows an empty picker; the rule itself is not
    // altered.
    showIndex(opPicker, opAt == ops.end() ? -1 : int(opAt - ops.begin()));

    const bool text = kind == SmartRule::Kind::text;
    const bool numeric = kind == SmartRule::Kind::number;
    // The "never" operator takes no amount, so the number and its unit are hidden; "none" does the
    // same for the colour picker. The values stay in the rule and reappear when another operator
    // is chosen.
    const bool days = kind == SmartRule::Kind::days && rule.op != SmartRule::Op::never;
    const bool between = numeric && rule.op == SmartRule::Op::between;
    const bool key = kind == SmartRule::Kind::key;
    const bool colour = kind == SmartRule::Kind::color && rule.op != SmartRule::Op::none;
    textField->setVisible(text);
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of a word, since each keystroke comes back here through the draft.
    if (text && textField->text() != QString::fromStdString(rule.text)) textField->setText(QString::fromStdString(rule.text));
    number->setVisible(numeric || days);
    if (numeric || days) number->showValue(rule.number);
    andLabel->setVisible(between);
    number2->setVisible(between);
    if (between) number2->showValue(rule.number2);
    // Rating is the one numeric field with a unit. The label text is also set while hidden, which
    // has no visible effect.
    const bool stars = numeric && rule.field == SmartRule::Field::rating;
    unitLabel->setVisible(stars || days);
    unitLabel->setText(stars ? QStringLiteral("stars") : QStringLiteral("days"));
    keyPicker->setVisible(key);
    // A value that is no entry shows no selection and is kept.
    if (key) showIndex(keyPicker, keyIndex(rule.text).value_or(-1));
    colorPicker->setVisible(colour);
    if (colour) showIndex(colorPicker, colorIndex(rule.number).value_or(-1));
}

// ---------------------------------------------------------------- editor

SmartCrateEditor::SmartCrateEditor(LibraryViewModel& library, SmartCrateDraft draft, DisplaySettings& display,
                                   DoneFn onDone, QWidget* parent)
    : QDialog(parent), library_(library), draft_(std::move(draft)), display_(display), onDone_(std::move(onDone)) {
    setObjectName(QStringLiteral("smartCrateEditor"));
    setWindowModality(Qt::WindowModal);
    // The sheet in the theme's colours, whatever the desktop's palette is.
    applyStockPalette(this, Theme::background());
    setAutoFillBackground(true);
    setWindowTitle(draft_.title());
    setFixedWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    title_ = new QLabel(draft_.title(), this);
    title_->setFont(Theme::font(13, Theme::Weight::bold));
    column->addWidget(title_);

    name_ = new QLineEdit(draft_.name, this);
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setMaximumWidth(320);
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
        draft_.name = t;
        draftChanged();
    });
    column->addWidget(name_);

    auto* matchRow = new QHBoxLayout();
    matchRow->setSpacing(6);
    matchRow->addWidget(editorLabel(QStringLiteral("Include tracks that match"), this));
    match_ = new QComboBox(this);
    match_->addItems({QStringLiteral("all"), QStringLiteral("any")});
    match_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Entry 0 is "all" and entry 1 is "any"; the handler below maps them back the same way, so the
    // order of addItems matters.
    match_->setCurrentIndex(draft_.rules.match == SmartRules::Match::any ? 1 : 0);
    connect(match_, &QComboBox::activated, this, [this](int i) {
        draft_.rules.match = i == 1 ? SmartRules::Match::any : SmartRules::Match::all;
        draftChanged();
    });
    matchRow->addWidget(match_);
    matchRow->addWidget(editorLabel(QStringLiteral("of these rules:"), this));
    matchRow->addStretch(1);
    column->addLayout(matchRow);

    rulesLayout_ = new QVBoxLayout();
    rulesLayout_->setSpacing(6);
    column->addLayout(rulesLayout_);

    addRule_ = new SidebarGlyphButton(QStringLiteral("plus.circle"), 13, [] { return Theme::labelText(); }, this);
    addRule_->setText(QStringLiteral("Add Rule"));
    // The new rule has a new id, so draftChanged leads syncRows to build a row for it and to make
    // the dialog taller.
    connect(addRule_, &QAbstractButton::clicked, this, [this] {
        draft_.addRule();
        draftChanged();
    });
    column->addWidget(addRule_, 0, Qt::AlignLeft);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette line = divider->palette();
    line.setColor(QPalette::WindowText, Theme::stroke);
    divider->setPalette(line);
    column->addWidget(divider);

    auto* bar = new QHBoxLayout();
    count_ = editorLabel(QString(), this);
    QPalette pal = count_->palette();
    pal.setColor(QPalette::WindowText, Theme::labelText());
    count_->setPalette(pal);
    bar->addWidget(count_);
    bar->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Without this, Return pressed while Cancel has the focus would cancel; now it goes to the
    // default button.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    bar->addWidget(cancel_);
    confirm_ = new QPushButton(draft_.confirmTitle(), this);
    confirm_->setDefault(true);
    connect(confirm_, &QAbstractButton::clicked, this, &SmartCrateEditor::confirm);
    bar->addWidget(confirm_);
    column->addLayout(bar);

    // The count depends on the library's tracks as well as on the rules, so it is taken again on
    // library changes. The display settings only affect how keys are worded, so they refresh the
    // rows alone.
    connect(&library_, &ObservableObject::changed, this, &SmartCrateEditor::recount);
    connect(&display_, &ObservableObject::changed, this, &SmartCrateEditor::syncRows);
    // Makes the first rows, count and button state. It has to come last because it uses
    // rulesLayout_, count_ and confirm_.
    draftChanged();
}

SmartCrateEditor::~SmartCrateEditor() = default;

QString SmartCrateEditor::titleText() const { return title_->text(); }
QString SmartCrateEditor::countText() const { return count_->text(); }

// Gives the rows in rule order. at() relies on syncRows having left rowIDs_ and rowByID_ with the
// same ids.
std::vector<SmartRuleRow*> SmartCrateEditor::rows() const {
    std::vector<SmartRuleRow*> out;
    for (const QUuid& id : rowIDs_) out.push_back(rowByID_.at(id));
    return out;
}

// Each change to the draft must end here, or the rows, the count and the confirm button would show
// an earlier state.
void SmartCrateEditor::draftChanged() {
    syncRows();
    recount();
    confirm_->setEnabled(draft_.canConfirm());
}

void SmartCrateEditor::recount() { count_->setText(SmartCrateEditing::countText(library_.matchCount(draft_.rules))); }

// Looks the rule up at the moment of the edit instead of keeping a pointer, since rules may have
// been added or removed since the row was made. An unknown id changes nothing and refreshes
// nothing.
void SmartCrateEditor::editRule(const QUuid& id, const std::function<void(SmartRule&)>& change) {
    if (SmartRule* rule = draft_.rule(id)) {
        change(*rule);
        draftChanged();
    }
}

// Rows are rebuilt only when the ids change; otherwise each keeps its
// widgets (and a field its focus) while its rule changes.
void SmartCrateEditor::syncRows() {
    std::vector<QUuid> ids;
    for (const SmartRule& r : draft_.rules.rules) ids.push_back(r.id);
    // The comparison includes the order, so a mere reordering also goes through the layout again,
    // though it creates and deletes no rows.
    if (ids != rowIDs_) {
        for (auto it = rowByID_.begin(); it != rowByID_.end();) {
            if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
                it->second->hide();
                // The row being removed is usually the one whose button was just clicked, and its
                // handler is still running. Deletion waits for the event loop, and hide() takes
                // the row out of sight until then.
                it->second->deleteLater();
                it = rowByID_.erase(it);
            } else {
                ++it;
            }
        }
        for (const QUuid& id : ids) {
            if (rowByID_.count(id)) continue;
            auto* row = new SmartRuleRow(this);
            // The callbacks capture the rule's id, not its position: after the first of three
            // rules is removed, the other two rows still edit their own rules.
            row->onField = [this, id](SmartRule::Field f) {
                draft_.changeField(id, f);
                draftChanged();
            };
            row->onOp = [this, id](SmartRule::Op op) { editRule(id, [op](SmartRule& r) { r.op = op; }); };
            row->onText = [this, id](std::string t) { editRule(id, [&t](SmartRule& r) { r.text = t; }); };
            row->onNumber = [this, id](double v) { editRule(id, [v](SmartRule& r) { r.number = v; }); };
            row->onNumber2 = [this, id](double v) { editRule(id, [v](SmartRule& r) { r.number2 = v; }); };
            row->onRemove = [this, id] {
                draft_.removeRule(id);
                draftChanged();
            };
            rowByID_[id] = row;
        }
        // All rows are taken out before being added again, so kept and new ones end up in the
        // draft's order. Their widgets are not recreated by this.
        for (const QUuid& id : ids) rulesLayout_->removeWidget(rowByID_[id]);
        for (const QUuid& id : ids) {
            rulesLayout_->addWidget(rowByID_[id]);
            // The base class is named because SmartRuleRow::show, which takes a rule, hides
            // QWidget's show().
            rowByID_[id]->QWidget::show();
        }
        rowIDs_ = ids;
        // As tall as its rules, also after one goes.
        layout()->activate();
        resize(620, sizeHint().height());
    }
    const KeyNotation notation = display_.keyNotation();
    // Runs on every call, also when no id changed; this is how a changed value, operator or
    // notation reaches an existing row.
    for (const SmartRule& r : draft_.rules.rules) rowByID_[r.id]->show(r, notation);
}

void SmartCrateEditor::confirm() {
    // Checked again here because confirm() does not depend on the button being enabled, and a
    // finished dialog must not write to the library a second time.
    if (done_ || !draft_.canConfirm()) return;
    if (draft_.crateID) {
        const auto id = *draft_.crateID;
        library_.updateSmartCrate(id, draft_.name, draft_.rules);
        finish(id);
        return;
    }
    const auto crate = library_.createSmartCrate(draft_.trimmedName(), draft_.rules);
    // Reports the new crate's id, which exists only now. If no crate comes back, the outcome is
    // the same nullopt as for a cancel.
    finish(crate ? std::optional<LibraryViewModel::CrateID>(crate->id) : std::nullopt);
}

// QDialog calls this for Escape. The base version is not called, so the dialog stays open until
// the receiver of onDone_ closes it.
void SmartCrateEditor::reject() { finish(std::nullopt); }

void SmartCrateEditor::closeEvent(QCloseEvent* event) {
    // The presenter closes the sheet; a close asked for here is a cancel.
    if (!done_) {
        // The first close request is refused and turned into a cancel. When the receiver then
        // closes the dialog, done_ is already set and the event goes through to QDialog.
        event->ignore();
        finish(std::nullopt);
        return;
    }
    QDialog::closeEvent(event);
}

void SmartCrateEditor::finish(std::optional<LibraryViewModel::CrateID> crate) {
    if (done_) return;
    // Set before the callback, since onDone_ may close the dialog at once and closeEvent must then
    // find it finished. It also makes later calls do nothing, so the outcome is reported no more
    // than once.
    done_ = true;
    if (onDone_) onDone_(crate);
}

} // namespace qf
