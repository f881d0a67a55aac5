#pragma once
// How the main window is laid out and how keys are written, kept in the user
// defaults. Each class has one shared instance on the standard store and a
// constructor on a given store (tests). Loaded once, with fallbacks and
// clamps; every write of a stored field is announced (also an unchanged
// value) and saves. Main thread.
#include "Analysis/MusicalKey.h"
#include "Settings/UserDefaults.h"

#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace qf {

enum class WaveformPosition { top, belowDecks };
enum class WaveformColors { spectrum, deck, mono };
enum class KeyNotation { camelot, musical };

inline constexpr std::array<WaveformPosition, 2> allWaveformPositions = {WaveformPosition::top,
                                                                         WaveformPosition::belowDecks};
inline constexpr std::array<WaveformColors, 3> allWaveformColors = {WaveformColors::spectrum, WaveformColors::deck,
                                                                    WaveformColors::mono};
inline constexpr std::array<KeyNotation, 2> allKeyNotations = {KeyNotation::camelot, KeyNotation::musical};

QString rawValue(WaveformPosition v);
QString rawValue(WaveformColors v);
QString rawValue(KeyNotation v);
QString label(WaveformPosition v);
QString label(WaveformColors v);
QString label(KeyNotation v);
// Our icon id for a waveform position, drawn by the views.
QString iconId(WaveformPosition v);
// Exactly the raw values; anything else is absent.
std::optional<WaveformPosition> waveformPositionFromRaw(QStringView raw);
std::optional<WaveformColors> waveformColorsFromRaw(QStringView raw);
std::optional<KeyNotation> keyNotationFromRaw(QStringView raw);

// The key in both notations, the preferred one first: "8A  ·  A minor".
QString bothTexts(const MusicalKey& key, KeyNotation notation);

class LayoutSettings : public QObject {
    Q_OBJECT
public:
    struct Range {
        double lower, upper;
    };
    static constexpr Range waveformRange{44, 160};
    static constexpr double defaultWaveformHeight = 80;
    static constexpr Range deckScaleRange{0.5, 1};
    static constexpr double libraryMinimum = 150;
    static constexpr std::array<std::pair<const char*, double>, 4> heightPresets = {
        {{"S", 52}, {"M", 80}, {"L", 120}, {"XL", 160}}};

    static LayoutSettings& shared();
    explicit LayoutSettings(UserDefaults& defaults, QObject* parent = nullptr);

    bool waveformsVisible() const { return waveformsVisible_; }
    double waveformHeight() const { return waveformHeight_; }
    double deckScale() const { return deckScale_; }
    WaveformPosition waveformPosition() const { return waveformPosition_; }
    WaveformColors waveformColors() const { return waveformColors_; }
    bool beatGridVisible() const { return beatGridVisible_; }
    double naturalDeckHeight() const { return naturalDeckHeight_; }

    // Writers do not clamp: the views keep values in range; loading clamps.
    void setWaveformsVisible(bool v);
    void setWaveformHeight(double v);
    void setDeckScale(double v);
    void setWaveformPosition(WaveformPosition v);
    void setWaveformColors(WaveformColors v);
    void setBeatGridVisible(bool v);

    // A measured deck-row height at scale 1, under a key naming the
    // conditions of the measurement: under one key it only grows (by more
    // than half a point); a new key lets it move either way.
    void acceptDeckHeight(double height, const QString& key);
    // Visible, 80, scale 1, top; colours and beat grid stay.
    void reset();

signals:
    void waveformsVisibleChanged();
    void waveformHeightChanged();
    void deckScaleChanged();
    void waveformPositionChanged();
    void waveformColorsChanged();
    void beatGridVisibleChanged();
    void naturalDeckHeightChanged();

private:
    void save();

    UserDefaults& defaults_;
    bool waveformsVisible_ = true;
    double waveformHeight_ = defaultWaveformHeight;
    double deckScale_ = 1;
    WaveformPosition waveformPosition_ = WaveformPosition::top;
    WaveformColors waveformColors_ = WaveformColors::spectrum;
    bool beatGridVisible_ = true;
    double naturalDeckHeight_ = 0;
    std::optional<QString> measuredFor_;
};

class DisplaySettings : public QObject {
    Q_OBJECT
public:
    static DisplaySettings& shared();
    explicit DisplaySettings(UserDefaults& defaults, QObject* parent = nullptr);

    KeyNotation keyNotation() const { return keyNotation_; }
    void setKeyNotation(KeyNotation v);

signals:
    void keyNotationChanged();

private:
    UserDefaults& defaults_;
    KeyNotation keyNotation_ = KeyNotation::camelot;
};

} // namespace qf
