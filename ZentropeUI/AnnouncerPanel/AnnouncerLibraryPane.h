#pragma once
// The Announcer tab's right-hand column: MY DROPS (the saved drops) and
// SOUND FX (the six stingers, then the user's sounds). A click plays or
// stops a row on the drops player; the row menu holds the few edits each
// kind allows; Import and a file drop bring audio in as drops or as sounds,
// by the list shown. It keeps nothing of its own: the lists and the playing
// row follow the model, the list shown and the drag highlight the tab's view
// state. Main thread.
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace qf {

class AnnouncerView;
class WrappedText;

// One row: the play or stop circle, the title over the subtitle, the
// trailing symbol; the whole rectangle is the button.
class AnnouncerLibraryRow : public PaintedButton {
public:
    static constexpr int rowHeight = 34, padding = 8, gap = 8, circleSide = 18, trailingSide = 12;

    AnnouncerLibraryRow(QString title, QString subtitle, Symbol trailing, QWidget* parent = nullptr);
    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    Symbol trailing() const { return trailing_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString title_, subtitle_;
    Symbol trailing_;
    bool playing_ = false;
};

class AnnouncerLibraryPane : public QWidget {
public:
    static constexpr int spacing = 6, headerSpacing = 4, rowSpacing = 3, radius = 8;

    // What a row stands for, and the identity it plays under.
    struct Item {
        enum class Kind { composedDrop, importedDrop, stinger, customSound };
        Kind kind = Kind::stinger;
        QString identity;
        std::optional<announcer::SavedDrop> drop;
        std::optional<announcer::StingerSound> stinger;
        std::optional<announcer::CustomSound> sound;
    };

    AnnouncerLibraryPane(AnnouncerView& view, AnnouncerViewModel& model, QWidget* parent = nullptr);

    ChipButton* dropsChip() const { return dropsChip_; }
    ChipButton* soundsChip() const { return soundsChip_; }
    PillButton* importButton() const { return import_; }
    QScrollArea* scroller() const { return scroll_; }
    WrappedText* emptyText() const { return empty_; }
    const std::vector<AnnouncerLibraryRow*>& rows() const { return rows_; }
    const std::vector<Item>& items() const { return items_; }

    // The row's menu as a right click builds it; empty for a stinger.
    std::unique_ptr<QMenu> makeMenu(std::size_t row);
    // The drop target's action: the audio files by name go to the list
    // shown; false (refused) when there are none.
    bool importDropped(const QList<QUrl>& urls);
    static const QString& emptyDropsText();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void rebuildRows();
    void chooseFiles();
    void click(const Item& item);

    AnnouncerView& view_;
    AnnouncerViewModel& model_;
    ChipButton* dropsChip_ = nullptr;
    ChipButton* soundsChip_ = nullptr;
    PillButton* import_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    WrappedText* empty_ = nullptr;
    std::vector<AnnouncerLibraryRow*> rows_;
    std::vector<Item> items_;
    // What the rows were built from.
    std::optional<bool> shownSoundFX_;
    std::vector<announcer::SavedDrop> shownDrops_;
    std::vector<announcer::CustomSound> shownCustom_;
};

} // namespace qf
