#pragma once
// What the smart crate editor edits, and its rules as plain values: the
// drafts it opens with, a field change, the confirm button's enablement, the
// count line, the number fields' text in the user's locale and the two
// pickers' entries. Main thread or any: pure, except that the number texts
// follow the default QLocale.
#include "Analysis/MusicalKey.h"
#include "Library/Crate.h"
#include "Library/SmartRules.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>

namespace qf {

struct SmartCrateDraft {
    QUuid id;                            // new for every opening of the editor
    std::optional<std::int64_t> crateID; // absent: a crate still to be made
    QString name;                        // as typed
    SmartRules rules;

    // "New Smart Crate", match all, the Genre then the BPM default.
    static SmartCrateDraft newCrate();
    // The crate's id, name and rules; no rules gives match all with none.
    static SmartCrateDraft editing(const Crate& crate);

    bool isNew() const { return !crateID.has_value(); }
    QString title() const;        // "New Smart Crate" / "Edit Smart Crate"
    QString confirmTitle() const; // "Create" / "Save"
    // A name with something besides spaces and tabs, and at least one rule.
    bool canConfirm() const;
    // The name trimmed of spaces and tabs (line breaks stay).
    QString trimmedName() const;

    // The same field changes nothing; another gives its default rule under
    // the old id. An unknown id changes nothing.
    void changeField(const QUuid& rule, SmartRule::Field field);
    // Appends the Rating default (a new id).
    void addRule();
    void removeRule(const QUuid& rule);
    SmartRule* rule(const QUuid& id);
};

namespace SmartCrateEditing {

// "1 track matches right now", else N + " tracks match right now".
QString countText(std::int64_t count);
// The value in the default locale with at most one fraction digit, a zero
// fraction dropped: "128", "12.5" (de_DE "12,5").
QString numberText(double value);
// The default locale's reading of a number field; none unless finite.
std::optional<double> readNumber(QStringView text);
// The 24 keys in Camelot order 1A, 1B … 12A, 12B.
const std::array<MusicalKey, 24>& keys();
// The picker entries a rule's value stands for; none when it matches no entry.
std::optional<int> keyIndex(const std::string& camelot);
std::optional<int> colorIndex(double number); // the whole part, 0–7

} // namespace SmartCrateEditing

} // namespace qf
