#pragma once
// The filter bar under the tab strip on the track-browsing tabs: search
// scope, the BPM range (typed, or around a deck's tempo), compatible key,
// genres and energy, then the match count and "Clear Filters" while a
// criterion is set. It owns no filter state: each control writes the
// library model's `filter` (a paired write is one assignment, one rebuild)
// or `searchText`; its own state is the two BPM texts. The decks are read
// when the faces are drawn and the menus open. Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <vector>

namespace qf {

// A borderless menu button whose face is a filter label: a caption in 9
// bold tertiary, 4, the value in 11 semibold, in deck A's colour while the
// criterion is set, else in the secondary ink.
class FilterMenuButton : public QToolButton {
    Q_OBJECT
public:
    FilterMenuButton(const QString& caption, QWidget* parent = nullptr);
    void setValue(const QString& value, bool active);
    QString caption() const { return caption_; }
    QString value() const { return value_; }
    bool isActive() const { return active_; }
    // Where the value is drawn, for probes.
    QRectF valueRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString caption_, value_;
    bool active_ = false;
};

class FilterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 34;
    using Decks = std::vector<DeckViewModel*>; // deck order

    FilterBar(LibraryViewModel& library, Decks decks, DisplaySettings& display, QWidget* parent = nullptr);

    // Both BPM fields applied to the filter (unreadable text clears its bound).
    void applyBPM();
    // Both BPM fields from the stored bounds.
    void syncFields();
    // ±4 % around the deck's tempo heard; nothing without one.
    void nearDeck(const DeckViewModel& deck);
    void setEnergy(std::optional<std::int64_t> min, std::optional<std::int64_t> max);
    void clearFilters();

    FilterMenuButton* scopeMenu() const { return scope_; }
    FilterMenuButton* keyMenu() const { return key_; }
    FilterMenuButton* genreMenu() const { return genre_; }
    FilterMenuButton* energyMenu() const { return energy_; }
    QLineEdit* minField() const { return min_; }
    QLineEdit* maxField() const { return max_; }
    ChipButton* halfDoubleChip() const { return halfDouble_; }
    const std::vector<ChipButton*>& deckChips() const { return deckChips_; }
    PaintedText* matchCount() const { return count_; }
    PillButton* clearButton() const { return clear_; }

private:
    void refresh();
    void write(const TrackFilter& filter);
    void fillScopeMenu();
    void fillKeyMenu();
    void fillGenreMenu();
    void fillEnergyMenu();
    QLineEdit* makeField(const QString& placeholder);

    LibraryViewModel& library_;
    Decks decks_;
    DisplaySettings& display_;
    FilterMenuButton* scope_;
    FilterMenuButton* key_;
    FilterMenuButton* genre_;
    FilterMenuButton* energy_;
    QLineEdit* min_;
    QLineEdit* max_;
    ChipButton* halfDouble_;
    std::vector<ChipButton*> deckChips_;
    PaintedText* count_;
    PillButton* clear_;
    std::optional<TrackFilter> synced_;
};

} // namespace qf
