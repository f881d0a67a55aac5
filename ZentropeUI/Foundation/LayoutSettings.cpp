/*
 * Moves the layout and key notation settings between the defaults store and published fields.
 * Constructors read each key once, replacing missing or unusable values, and a later write to a
 * stored field runs save. Enums are stored as the strings from rawValue and read back through
 * fromRaw, so both directions share one spelling. The deck row's measured height lives beside
 * these settings but is never saved.
 */
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

const QString kVisible = QStringLiteral("layout.waveformsVisible");
const QString kHeight = QStringLiteral("layout.waveformHeight");
const QString kScale = QStringLiteral("layout.deckScale");
const QString kPosition = QStringLiteral("layout.waveformPosition");
const QString kColors = QStringLiteral("layout.waveformColors");
const QString kBeatGrid = QStringLiteral("layout.beatGridVisible");
const QString kNotation = QStringLiteral("display.keyNotation");

// A stored positive, finite number clamped into range; else the default.
double loadClamped(const UserDefaults& d, const QString& key, LayoutSettings::Range range, double fallback) {
    const double v = d.doubleValue(key);
    // Zero, negative and non-finite values count as unset and give the fallback, while other
    // values move to the nearest bound. For the waveform height, 0 gives 80, 20 gives 44 and 200
    // gives 160.
    if (!std::isfinite(v) || !(v > 0)) return fallback;
    return std::clamp(v, range.lower, range.upper);
}

template <class E, std::size_t N>
std::optional<E> fromRaw(QStringView raw, const std::array<E, N>& all) {
    // Compares against rawValue itself, so a new enumerator becomes readable once it is in its
    // `all` array. The match is exact and case-sensitive.
    for (E e : all)
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

} // namespace

// These strings are the stored form. Changing one makes settings saved under the old spelling
// unreadable, and they fall back to the default.
QString rawValue(WaveformPosition v) {
    return v == WaveformPosition::top ? QStringLiteral("top") : QStringLiteral("belowDecks");
}
QString rawValue(WaveformColors v) {
    switch (v) {
    case WaveformColors::spectrum: return QStringLiteral("spectrum");
    case WaveformColors::deck: return QStringLiteral("deck");
    case WaveformColors::mono: break;
    }
    return QStringLiteral("mono");
}
QString rawValue(KeyNotation v) {
    return v == KeyNotation::camelot ? QStringLiteral("camelot") : QStringLiteral("musical");
}
QString label(WaveformPosition v) {
    return v == WaveformPosition::top ? QStringLiteral("Top") : QStringLiteral("Below Decks");
}
QString label(WaveformColors v) {
    switch (v) {
    case WaveformColors::spectrum: return QStringLiteral("Spectrum");
    case WaveformColors::deck: return QStringLiteral("Deck Colour");
    case WaveformColors::mono: break;
    }
    return QStringLiteral("Mono");
}
QString label(KeyNotation v) {
    return v == KeyNotation::camelot ? QStringLiteral("Camelot (8A, 8B)")
                                     : QStringLiteral("Musical (A minor, C major)");
}
QString iconId(WaveformPosition v) {
    return v == WaveformPosition::top ? QStringLiteral("waveform-top") : QStringLiteral("waveform-below-decks");
}

std::optional<WaveformPosition> waveformPositionFromRaw(QStringView raw) { return fromRaw(raw, allWaveformPositions); }
std::optional<WaveformColors> waveformColorsFromRaw(QStringView raw) { return fromRaw(raw, allWaveformColors); }
std::optional<KeyNotation> keyNotationFromRaw(QStringView raw) { return fromRaw(raw, allKeyNotations); }

QString bothTexts(const MusicalKey& key, KeyNotation notation) {
    const QString camelot = QString::fromStdString(key.camelot());
    const QString name = QString::fromStdString(key.name());
    const QString separator = QStringLiteral("  \u00B7  ");
    return notation == KeyNotation::camelot ? camelot + separator + name : name + separator + camelot;
}

LayoutSettings& LayoutSettings::shared() {
    // Never deleted, so the instance stays valid while other static objects are destroyed at exit.
    static LayoutSettings* settings = new LayoutSettings(UserDefaults::standard());
    return *settings;
}

LayoutSettings::LayoutSettings(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent), defaults_(defaults) {
    // Uses initialize because an ordinary write here would run save, which stores all six fields
    // and would overwrite settings not yet read with their defaults.
    waveformsVisible.initialize(defaults_.boolValue(kVisible).value_or(true));
    waveformHeight.initialize(loadClamped(defaults_, kHeight, waveformRange, defaultWaveformHeight));
    deckScale.initialize(loadClamped(defaults_, kScale, deckScaleRange, 1));
    waveformPosition.initialize(
        waveformPositionFromRaw(defaults_.string(kPosition).value_or(QString())).value_or(WaveformPosition::top));
    waveformColors.initialize(
        waveformColorsFromRaw(defaults_.string(kColors).value_or(QString())).value_or(WaveformColors::spectrum));
    beatGridVisible.initialize(defaults_.boolValue(kBeatGrid).value_or(true));
}

void LayoutSettings::save() {
    defaults_.setBool(kVisible, waveformsVisible);
    defaults_.setDouble(kHeight, waveformHeight);
    defaults_.setDouble(kScale, deckScale);
    defaults_.setString(kPosition, rawValue(waveformPosition()));
    defaults_.setString(kColors, rawValue(waveformColors()));
    defaults_.setBool(kBeatGrid, beatGridVisible);
}

void LayoutSettings::acceptDeckHeight(double height, const QString& key) {
    if (!std::isfinite(height) || !(height > 0)) return;
    bool take;
    // The half-point margin keeps tiny measuring differences from moving the layout. With 200 held
    // under one key, 200.4 and 180 are ignored and 201 is taken. Under a new key 180 is taken too,
    // while 200.3 leaves the height alone but still records the key.
    if (measuredFor_ && *measuredFor_ == key) {
        take = naturalDeckHeight_ + 0.5 < height; // under one key: growth only
    } else {
        measuredFor_ = key;
        take = std::abs(height - naturalDeckHeight_) > 0.5;
    }
    if (take) naturalDeckHeight_ = height;
}

void LayoutSettings::reset() {
    // Each assignment saves by itself, so the store is written four times and briefly holds a mix
    // of old and default values.
    waveformsVisible = true;
    waveformHeight = defaultWaveformHeight;
    deckScale = 1.0;
    waveformPosition = WaveformPosition::top;
}

DisplaySettings& DisplaySettings::shared() {
    static DisplaySettings* settings = new DisplaySettings(UserDefaults::standard());
    return *settings;
}

DisplaySettings::DisplaySettings(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent), defaults_(defaults) {
    // Only the exact stored word selects musical; a missing or unknown value gives Camelot.
    keyNotation.initialize(defaults_.string(kNotation).value_or(QString()) == u"musical" ? KeyNotation::musical
                                                                                       : KeyNotation::camelot);
}

void DisplaySettings::save() { defaults_.setString(kNotation, rawValue(keyNotation())); }

} // namespace qf
