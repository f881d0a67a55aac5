/*
 * Builds the texts of the Bridges workspace and the data of its tempo chart, and reads typed BPM
 * values back. The functions keep no state: each result follows from the arguments. Display lines
 * use a fixed number format, while the BPM field follows the given locale both when writing and
 * when parsing. The chart's points and its two axis ranges come from the same settings and must
 * agree on bars being numbered from 1.
 */
#include "ZentropeUI/Bridges/BridgesText.h"

#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace qf {

namespace BridgesText {

// Independent of locale: 128 gives "128.0" with a point everywhere. A number too long for the
// buffer gives an empty string.
QString oneDecimal(double value) {
    std::array<char, 64> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    if (r.ec != std::errc()) return QString();
    return QString::fromLatin1(buffer.data(), int(r.ptr - buffer.data()));
}

QString clipLine(const BridgeClip& clip) {
    return QString::number(clip.bars) + QStringLiteral(" bars \u00B7 ") + oneDecimal(clip.bpm) +
           QStringLiteral(" BPM \u00B7 ") + QString::fromStdString(clip.source);
}

QString emptyTrackLine() { return QStringLiteral("Load a song with a good percussion break on this deck."); }

QString trackLine(const DeckViewModel& deck) {
    const auto& track = deck.track();
    if (!track) return emptyTrackLine();
    // A track without a tempo is shown as 0.0 BPM.
    const double bpm = track->displayBPM().value_or(0);
    return QString::fromStdString(track->title) + QStringLiteral(" \u00B7 ") + oneDecimal(bpm) +
           QStringLiteral(" BPM");
}

QString suggestionTitle(const BreakSuggestion& s) {
    // startBar counts from 0 and the label from 1, with both ends included: startBar 16 with 8
    // bars reads "Bars 17–24".
    return QStringLiteral("Bars ") + QString::number(s.startBar + 1) + QChar(0x2013) +
           QString::number(s.startBar + s.bars);
}

QString legacyButtonText(std::size_t count) {
    return QStringLiteral("Remove ") + QString::number(count) + QStringLiteral(" old synthesized bridge") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from the library");
}

QString jumpHelp(const QString& deckLabel) {
    return QStringLiteral("Move Deck ") + deckLabel + QStringLiteral("\u2019s playhead here to listen");
}

QString bpmFieldText(double value, const QLocale& locale) {
    QString text = locale.toString(value, 'f', 1);
    // Built from the locale so that "128.0" and "128,0" both shorten to "128", while 127.5 keeps
    // its decimal.
    const QString zero = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zero)) text.chop(zero.size());
    return text;
}

// Accepts any finite number without limits, so a value still being typed, such as the 1 of 128, is
// not altered.
std::optional<double> editedBPM(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double v = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> submittedBPM(const QString& text, const QLocale& locale) {
    const auto v = editedBPM(text, locale);
    if (!v) return std::nullopt;
    // The limits apply on submission only; text that is not a number gives nothing instead of a
    // limit.
    return std::clamp(*v, minBPM, maxBPM);
}

double steppedBPM(double value, int direction) {
    // Anything but a positive direction steps down.
    return direction > 0 ? std::min(value + 1, maxBPM) : std::max(value - 1, minBPM);
}

SuggestionKey suggestionKey(const DeckViewModel& deck, std::int64_t captureBars) {
    SuggestionKey key;
    const auto& track = deck.track();
    // With no track the id is -1 and the tempo 0. Of the waveform only its presence counts, not
    // its content.
    key.trackID = track ? track->id : -1;
    key.waveformAbsent = !deck.waveform().has_value();
    key.bars = captureBars;
    key.bpm = track ? track->bpm.value_or(0) : 0;
    return key;
}

} // namespace BridgesText

namespace TempoRampChart {

std::vector<Point> points(double startBPM, double endBPM, std::int64_t intro, std::int64_t ramp, std::int64_t outro) {
    // Four points per bar plus the closing one: 4 + 8 + 4 bars give 65 points. A negative sum
    // counts as 0 and leaves a single point.
    const std::int64_t total = std::max<std::int64_t>(0, intro + ramp + outro);
    std::vector<Point> out;
    out.reserve(std::size_t(4 * total + 1));
    // Keeps the divisor above zero. With a ramp of 0 the tempo jumps right after the intro and the
    // sloping branch is never reached.
    const double divisor = double(std::max<std::int64_t>(ramp, 1));
    for (std::int64_t i = 0; i <= 4 * total; ++i) {
        const double x = double(i) / 4;
        double bpm;
        if (x <= double(intro))
            bpm = startBPM;
        else if (x >= double(intro + ramp))
            bpm = endBPM;
        else
            bpm = startBPM + (endBPM - startBPM) * (x - double(intro)) / divisor;
        // Shifted by one so that the chart starts at bar 1.
        out.push_back({x + 1, bpm});
    }
    return out;
}

Domain xDomain(std::int64_t intro, std::int64_t ramp, std::int64_t outro) {
    // Matches the first and last x of points(): 16 bars span 1 to 17.
    return {1, double(intro + ramp + outro) + 1};
}

Domain yDomain(double startBPM, double endBPM) {
    // Pads by 15 % of the tempo change but at least 3 BPM, so equal tempos still get a range with
    // height: 95 to 128 gives 90.05 to 132.95, and a steady 120 gives 117 to 123.
    const double pad = std::max(0.15 * std::abs(endBPM - startBPM), 3.0);
    return {std::min(startBPM, endBPM) - pad, std::max(startBPM, endBPM) + pad};
}

QString accessibilityLabel(double startBPM, double endBPM, std::int64_t ramp) {
    return QStringLiteral("Tempo ramps from ") + BridgesText::oneDecimal(startBPM) + QStringLiteral(" to ") +
           BridgesText::oneDecimal(endBPM) + QStringLiteral(" BPM over ") + QString::number(ramp) +
           QStringLiteral(" bars");
}

} // namespace TempoRampChart

} // namespace qf
