#pragma once
// The top row of a deck card: the deck letter, the loaded track's cover,
// title and artist line, the loading or analysing notice, and the heard BPM,
// key and energy. No controls and no state of its own: everything follows
// the deck model, its library link and the key notation, re-read on their
// change announcements. Laid out by hand in full-size points (the deck row's
// scale applies), always at the height of its tallest state so the card
// never changes height. Main thread.
#include "Library/LibraryTrack.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace qf {

class ArtworkThumbnail;
class DeckViewModel;
class KeyBadge;
class LibraryLink;

// The deck letter in black on a square of the deck's accent.
class DeckLetterBadge : public PaintedWidget {
public:
    static constexpr double side = 34;
    DeckLetterBadge(const QString& letter, ThemeColor accent, QWidget* parent = nullptr);
    QString letter() const { return letter_; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString letter_;
    ThemeColor accent_;
};

// The title over the subtitle, each on one line. The title is 19 semibold
// and shrinks in whole pixels down to 16 before it is cut.
class TrackTitleView : public PaintedWidget {
public:
    static constexpr int titleSize = 19, titleMinimum = 16, subtitleSize = 13;
    static constexpr double spacing = 2;
    explicit TrackTitleView(QWidget* parent = nullptr);
    void setTexts(const QString& title, ThemeColor titleColor, const QString& subtitle);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QColor titleColor() const { return titleColor_(); }
    // The title's font in a column `width` wide.
    QFont titleFont(double width) const;
    static double naturalHeight();
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString title_, subtitle_;
    ThemeColor titleColor_{QColor()};
};

// The spinner and its text; its 10 Hz timer runs only while it shows.
class HeaderNotice : public PaintedWidget {
public:
    static constexpr double spinnerSide = 16, spacing = 12;
    explicit HeaderNotice(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    bool isSpinning() const { return timer_.isActive(); }
    double naturalWidth() const;
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void follow();
    QString text_;
    int phase_ = 0;
    QTimer timer_;
};

// "BPM" over the heard tempo and, while the fader is off zero, the track's
// own tempo below it.
class BPMBox : public PaintedWidget {
public:
    static constexpr double minimumWidth = 72, padding = 4, spacing = 1;
    explicit BPMBox(QWidget* parent = nullptr);
    void setReading(const QString& value, ThemeColor valueColor, const QString& original);
    QString value() const { return value_; }
    QColor valueColor() const { return valueColor_(); }
    QString original() const { return original_; }
    // Its height now, and with the second line (the tallest).
    double naturalHeight() const;
    static double tallestHeight();
    double naturalWidth() const;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString value_, original_;
    ThemeColor valueColor_{QColor()};
};

// "KEY" over the large key badge.
class KeyBox : public PaintedWidget {
public:
    static constexpr double minimumWidth = 56, padding = 4, spacing = 3, badgeLimit = 96;
    explicit KeyBox(DisplaySettings& settings, QWidget* parent = nullptr);
    KeyBadge* badge() const { return badge_; }
    double naturalWidth() const;
    static double naturalHeight();
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    KeyBadge* badge_;
};

class TrackHeaderView : public QWidget {
public:
    static constexpr double spacing = 12, coverSide = 34, energyWidth = 44;

    explicit TrackHeaderView(DeckViewModel& deck, QWidget* parent = nullptr,
                             DisplaySettings& settings = DisplaySettings::shared());

    // The full-size height: the tallest item in its tallest state.
    static double fullHeight();

    DeckLetterBadge* letterBadge() const { return letter_; }
    ArtworkThumbnail* cover() const { return cover_; }
    TrackTitleView* titleView() const { return title_; }
    HeaderNotice* notice() const { return notice_; }
    BPMBox* bpmBox() const { return bpm_; }
    KeyBox* keyBox() const { return key_; }
    KeyBadge* keyBadge() const;
    StatBox* energyBox() const { return energy_; }

    // The texts it shows now.
    static QString titleFor(const std::optional<LibraryTrack>& track);
    static QString subtitleFor(const std::optional<LibraryTrack>& track);
    QString bpmValueText() const;
    QString bpmHelp() const;
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    void followLibrary();

    DeckViewModel& deck_;
    DisplaySettings& settings_;
    QPointer<LibraryLink> library_;
    DeckLetterBadge* letter_;
    ArtworkThumbnail* cover_;
    TrackTitleView* title_;
    HeaderNotice* notice_;
    BPMBox* bpm_;
    KeyBox* key_;
    StatBox* energy_;
};

} // namespace qf
