#pragma once
// The MIDI Learn window's content (560 × 600): the count of learned
// controls, the waiting banner with its hint, the search field, "Only
// learned" and "Clear All…", one rounded group per section of the learnable
// actions, and "Done". Its rows are made once; the filter shows and hides
// them, and a change of the hub's bindings, waiting action or hint updates
// the rows it concerns in place. Every action is one call of the hub; the
// window never touches MIDI. The hub must outlive it or go first (then
// nothing is written). Main thread.
#include "Controller/MIDILearnMap.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace qf {

class ControllerManager;
class PillButton;
class SmallButton;
class LearnRow;
struct LearnAction;

class MIDILearnView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 560;
    static constexpr int windowHeight = 600;
    static constexpr int padding = 16;
    static constexpr int spacing = 10;
    static constexpr int searchWidth = 220;

    explicit MIDILearnView(ControllerManager& controllers, QWidget* parent = nullptr);

    // The filter's query: spaces and tabs (only those) trimmed from both
    // ends, lower-cased.
    static QString query(const QString& search);
    // Whether an action stays under a query (already made by query()).
    static bool matches(const LearnAction& action, const QString& query);

    void refresh();
    // Escape: ends a wait and returns true; false when nothing waits.
    bool cancelIfWaiting();
    // "Done": the window closes and any wait ends.
    void done();
    // "Clear All…": asks first, window-modal on this window.
    void confirmClearAll();

    // The parts, for tests.
    QLabel* countLabel() const { return count_; }
    QLabel* explanation() const { return explanation_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerText() const { return bannerText_; }
    SmallButton* cancelButton() const { return cancel_; }
    QLabel* hint() const { return hint_; }
    QLineEdit* searchField() const { return search_; }
    QCheckBox* onlyLearnedBox() const { return onlyLearned_; }
    PillButton* clearAllButton() const { return clearAll_; }
    PillButton* doneButton() const { return done_; }
    QScrollArea* list() const { return list_; }
    QMessageBox* confirmation() const { return confirmation_; }
    // The row of an action, or null.
    LearnRow* row(std::string_view actionID) const;
    // The shown sections: each group name with its shown rows' titles.
    std::vector<std::pair<QString, QStringList>> shownSections() const;
    // Every row, in catalogue order.
    std::vector<LearnRow*> rows() const;

private:
    struct Section {
        QString name;
        QLabel* header = nullptr;
        QWidget* group = nullptr;
        std::vector<std::size_t> rows; // into rows_
    };
    struct Row {
        const LearnAction* action = nullptr;
        LearnRow* widget = nullptr;
        std::size_t section = 0;
    };

    void applyFilter();
    const LearnAction* waitingAction() const;

    QPointer<ControllerManager> controllers_;
    QLabel* count_;
    QLabel* explanation_;
    QWidget* banner_;
    QLabel* bannerText_;
    SmallButton* cancel_;
    QLabel* hint_;
    QLineEdit* search_;
    QCheckBox* onlyLearned_;
    PillButton* clearAll_;
    QScrollArea* list_;
    QVBoxLayout* sectionsLayout_;
    PillButton* done_;
    QPointer<QMessageBox> confirmation_;
    std::vector<Section> sections_;
    std::vector<Row> rows_;
    std::vector<std::size_t> sectionOrder_;
    // What was last shown, so an unrelated publish (the monitor) changes nothing.
    std::optional<std::vector<MIDIBinding>> shownBindings_;
    std::optional<std::string> shownLearning_, shownHint_;
    bool shownOnce_ = false;
};

// One action's row: glyph, title, binding label, "Learn"/"Listening…" and
// the forget button; tinted while it waits.
class LearnRow : public QWidget {
    Q_OBJECT
public:
    LearnRow(const LearnAction& action, QWidget* parent = nullptr);
    // Updates the shown state; repaints only what differs.
    void setState(const std::optional<MIDIBinding>& binding, bool waiting);
    const LearnAction& action() const { return action_; }
    bool isWaiting() const { return waiting_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* bindingLabel() const { return label_; }
    SmallButton* learnButton() const { return learn_; }
    QAbstractButton* forgetButton() const { return forget_; }
    // Paint events seen, for the tests of needless work.
    int paints() const { return paints_; }

    std::function<void()> onLearn, onForget;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const LearnAction& action_;
    QLabel* title_;
    QLabel* label_;
    SmallButton* learn_;
    QAbstractButton* forget_;
    std::optional<std::optional<MIDIBinding>> shownBinding_;
    bool waiting_ = false;
    int paints_ = 0;
};

} // namespace qf
