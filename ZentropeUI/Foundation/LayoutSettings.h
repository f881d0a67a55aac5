#pragma once
// How the main window is laid out and how keys are written, kept in the user
// defaults. Each class has one shared instance on the standard store and a
// constructor on a given store (tests). Loaded once, with fallbacks and
// clamps; every write of a stored field is announced (also an unchanged
// value) and saves. Main thread.
#include "Analysis/MusicalKey.h"
#include "Model/Published.h"
#include "Settings/UserDefaults.h"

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

class LayoutSettings : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool waveformsVisible READ waveformsVisible WRITE waveformsVisible NOTIFY changed)
    Q_PROPERTY(double waveformHeight READ waveformHeight WRITE waveformHeight NOTIFY changed)
    Q_PROPERTY(double deckScale READ deckScale WRITE deckScale NOTIFY changed)
    Q_PROPERTY(qf::WaveformPosition waveformPosition READ waveformPosition WRITE waveformPosition NOTIFY changed)
    Q_PROPERTY(qf::WaveformColors waveformColors READ waveformColors WRITE waveformColors NOTIFY changed)
    Q_PROPERTY(bool beatGridVisible READ beatGridVisible WRITE beatGridVisible NOTIFY changed)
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

    // Every write saves all six; writers do not clamp (the views keep values
    // in range, loading clamps).
    Published<bool> waveformsVisible{this, true, &LayoutSettings::save};
    Published<double> waveformHeight{this, defaultWaveformHeight, &LayoutSettings::save};
    Published<double> deckScale{this, 1.0, &LayoutSettings::save};
    Published<WaveformPosition> waveformPosition{this, WaveformPosition::top, &LayoutSettings::save};
    Published<WaveformColors> waveformColors{this, WaveformColors::spectrum, &LayoutSettings::save};
    Published<bool> beatGridVisible{this, true, &LayoutSettings::save};

    // The deck row's height at scale 1 as last measured; not stored.
    double naturalDeckHeight() const { return naturalDeckHeight_; }

    // A measured deck-row height at scale 1, under a key naming the
    // conditions of the measurement: under one key it only grows (by more
    // than half a point); a new key lets it move either way.
    void acceptDeckHeight(double height, const QString& key);
    // The row's content changed (its views replaced the empty places): the
    // next measurement counts as a first one and may lower the height.
    void restartDeckMeasurement() { measuredFor_.reset(); }
    // Visible, 80, scale 1, top; colours and beat grid stay.
    void reset();

private:
    void save();

    UserDefaults& defaults_;
    Published<double> naturalDeckHeight_{this, 0.0}; // written by acceptDeckHeight only
    std::optional<QString> measuredFor_;
};

class DisplaySettings : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::KeyNotation keyNotation READ keyNotation WRITE keyNotation NOTIFY changed)
public:
    static DisplaySettings& shared();
    explicit DisplaySettings(UserDefaults& defaults, QObject* parent = nullptr);

    // A write stores the raw value, also of an unchanged value.
    Published<KeyNotation> keyNotation{this, KeyNotation::camelot, &DisplaySettings::save};

private:
    void save();

    UserDefaults& defaults_;
};

} // namespace qf
