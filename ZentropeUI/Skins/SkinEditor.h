#pragma once
// One deck's skin editor in the theme window, and its still preview. The
// skin is never held here: every refresh reads the store's current look,
// every change goes to ThemeStore::setSkin or useImage at once. Main thread.
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace qf {

class PhotoSkinView;
class SegmentedPicker;

// The skin as a deck would show it, 150 high: the panel, "No skin — the
// standard panel", the still photo, or one still cloth frame (kept until
// the skin, the panel colour or the renderer changes), with "0:00.0" over it.
class SkinPreview : public QWidget {
public:
    explicit SkinPreview(QWidget* parent = nullptr);
    void setSkin(const DeckSkin& skin);
    const DeckSkin& skin() const { return skin_; }
    // The cloth frame shown, null when none (no renderer, no picture).
    const QImage& clothFrame() const { return frame_; }
    int clothRenders() const { return renders_; }
    bool showsTime() const;
    PhotoSkinView* photoView() const { return photo_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateFrame();

    DeckSkin skin_;
    PhotoSkinView* photo_;
    QWidget* overlay_;
    QImage frame_;
    struct FrameKey {
        DeckSkin skin;
        QString panel;
        const void* renderer;
        bool operator==(const FrameKey&) const = default;
    };
    std::optional<FrameKey> frameKey_;
    int renders_ = 0;
};

class SkinEditor : public QWidget {
public:
    explicit SkinEditor(int deck, QWidget* parent = nullptr);
    int deck() const { return deck_; }
    // The skin the store holds for the deck (a default one past the list).
    DeckSkin skin() const;
    const std::optional<QString>& error() const { return error_; }
    // Re-reads the store (its `changed`).
    void refresh();

    QPushButton* kindButton() const { return kind_; }
    SkinPreview* preview() const { return preview_; }
    SegmentedPicker* lookPicker() const { return look_; }
    SegmentedPicker* fitPicker() const { return fit_; }
    QSlider* strengthSlider() const { return strength_; }
    QLabel* strengthReadout() const { return readout_; }
    QCheckBox* driftBox() const { return drift_; }
    SegmentedPicker* windPicker() const { return wind_; }
    QCheckBox* wavingBox() const { return waving_; }
    QPushButton* chooseButton() const { return choose_; }
    QLabel* errorLabel() const { return errorLabel_; }
    // Row 1–10's widget.
    QWidget* row(int number) const { return rows_.at(std::size_t(number)); }
    // The kind menu's choice, as its item would make it.
    void chooseKind(DeckSkin::Kind kind);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void change(const std::function<void(DeckSkin&)>& edit);
    void pickPicture();
    void setError(std::optional<QString> text);

    int deck_;
    std::optional<QString> error_;
    std::vector<QWidget*> rows_;
    QLabel* title_;
    QPushButton* kind_;
    SkinPreview* preview_;
    SegmentedPicker* look_;
    SegmentedPicker* fit_;
    QSlider* strength_;
    QLabel* readout_;
    QCheckBox* drift_;
    SegmentedPicker* wind_;
    QCheckBox* waving_;
    QPushButton* choose_;
    QLabel* errorLabel_;
    std::vector<QLabel*> rowLabels_;
};

} // namespace qf
