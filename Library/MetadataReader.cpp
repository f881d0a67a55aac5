/*
 * Turns a file's tag items and probe facts into one ImportedMetadata. read() probes the audio
 * first and gives up if that fails, then starts a record titled after the file name and hands it
 * to fill() with the items. fill() asks classify() which field an item feeds, turns the value into
 * text and sends genre, year and tempo through their own parsers. Items are applied in list order,
 * and every field but the title keeps its first usable value, so that order decides between rival
 * tags. Nothing is kept between calls.
 */
#include "Library/MetadataReader.h"

#include "Media/AudioFileReader.h"

#include <QChar>
#include <QFileInfo>
#include <QString>

#include <array>
#include <charconv>
#include <filesystem>
#include <utility>

namespace qf {
namespace {

using Field = MetadataReader::Field;

struct IdentifierField {
    std::string_view identifier;
    Field field;
};

// Exact identifiers first; then the last part of any identifier.
constexpr std::array<IdentifierField, 11> kIdentifiers = {{
    {"id3/TCON", Field::genre},   {"itsk/%A9gen", Field::genre},  {"itsk/gnre", Field::genre},
    {"id3/TBPM", Field::tagBPM},  {"itsk/tmpo", Field::tagBPM},   {"id3/TKEY", Field::tagKey},
    {"id3/TYER", Field::year},    {"id3/TDRC", Field::year},      {"itsk/%A9day", Field::year},
    {"id3/COMM", Field::comment}, {"itsk/%A9cmt", Field::comment},
}};

// Entries must be lower case, because classify() compares them with a lower-cased part.
// "xiph/GENRE" has no exact entry above and reaches its field here as "genre".
constexpr std::array<IdentifierField, 18> kLastParts = {{
    {"genre", Field::genre},      {"tcon", Field::genre},        {"%a9gen", Field::genre},
    {"gnre", Field::genre},       {"bpm", Field::tagBPM},        {"tbpm", Field::tagBPM},
    {"tmpo", Field::tagBPM},      {"tempo", Field::tagBPM},      {"initialkey", Field::tagKey},
    {"tkey", Field::tagKey},      {"key", Field::tagKey},        {"date", Field::year},
    {"year", Field::year},        {"tyer", Field::year},         {"tdrc", Field::year},
    {"comment", Field::comment},  {"comm", Field::comment},      {"description", Field::comment},
}};

// Walks the slash-separated parts and keeps the last one that is not empty, so "itsk/x/BPM/" gives
// "bpm". Only A–Z are folded, which leaves the bytes of UTF-8 text intact.
std::string lastPartLowerCased(std::string_view identifier) {
    std::string lower(identifier);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::string_view rest(lower);
    std::string_view last;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) last = part;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // An identifier made only of slashes has no such part and comes back whole; it then matches no
    // table entry.
    return last.empty() ? lower : std::string(last);
}

// The item's value as trimmed text: the text, else the number's shortest
// decimal form (so a tempo stored as 128 reads "128"). Nothing when the item
// has neither.
std::optional<std::string> textOf(const MetadataItem::Value& value) {
    std::string text;
    if (const auto* s = std::get_if<std::string>(&value)) {
        text = *s;
    } else if (const auto* n = std::get_if<double>(&value)) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, *n);
        if (r.ec != std::errc()) return std::nullopt;
        text.assign(buf, r.ptr);
    } else {
        return std::nullopt;
    }
    // Blank text comes back as an empty string rather than as nothing, so the caller has to test
    // for both.
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

// A common key settles the field by itself and the identifier is not consulted. Without one, the
// case-sensitive exact table is tried before the looser last-part table.
MetadataReader::Field MetadataReader::classify(const MetadataItem& item) {
    if (item.commonKey) {
        switch (*item.commonKey) {
        case MetadataItem::CommonKey::title: return Field::title;
        case MetadataItem::CommonKey::artist: return Field::artist;
        case MetadataItem::CommonKey::albumName: return Field::album;
        case MetadataItem::CommonKey::artwork: return Field::artwork;
        case MetadataItem::CommonKey::creationDate: return Field::year;
        }
    }
    if (item.identifier.empty()) return Field::none;
    for (const auto& [identifier, field] : kIdentifiers)
        if (item.identifier == identifier) return field;
    const std::string last = lastPartLowerCased(item.identifier);
    for (const auto& [part, field] : kLastParts)
        if (last == part) return field;
    return Field::none;
}

// Strips leading bracketed groups one after another, so "(17)(18)Rock" gives "Rock" and "(17)"
// alone gives an empty string. An unclosed bracket ends the loop and stays in the text.
std::string MetadataReader::cleanGenre(std::string_view text) {
    while (!text.empty() && text.front() == '(') {
        const auto close = text.find(')');
        if (close == std::string_view::npos) break;
        text.remove_prefix(close + 1);
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::int64_t> MetadataReader::parseYear(std::string_view text) {
    // The leading run of numeric characters, any script's; only a run whose
    // first four are ASCII digits gives a year.
    const QList<uint> codePoints = QString::fromUtf8(text.data(), qsizetype(text.size())).toUcs4();
    qsizetype run = 0;
    while (run < codePoints.size() && QChar::isNumber(char32_t(codePoints[run]))) ++run;
    // Also guards the loop below, which reads four code points without checking the length.
    if (run < 4) return std::nullopt;
    std::int64_t year = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        // "2019-05-01" and "20190501" both give 2019, since digits after the fourth are ignored.
        const uint c = codePoints[i];
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + std::int64_t(c - '0');
    }
    if (year < 1900 || year > 2100) return std::nullopt;
    return year;
}

// The whole text has to be the number: "128,5" gives 128.5, while "128 BPM" gives nothing because
// parsing stops before the end. from_chars ignores the locale, hence the comma is replaced first.
std::optional<double> MetadataReader::parseBPM(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == ',') c = '.';
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    // Written as a negated range so that a NaN, which from_chars can parse, fails it too.
    if (!(v > 20 && v < 400)) return std::nullopt;
    return v;
}

// The list may hold the same tag twice; a repeat changes nothing because filled fields are left
// alone and a repeated title writes the same text.
void MetadataReader::fill(ImportedMetadata& m, const std::vector<MetadataItem>& items) {
    for (const MetadataItem& item : items) {
        const Field field = classify(item);
        if (field == Field::none) continue;
        // Artwork is handled before the text conversion, since textOf() gives nothing for bytes
        // and the cover would be skipped.
        if (field == Field::artwork) {
            // The first cover with bytes wins; later ones are not looked at.
            if (m.artwork) continue;
            if (const auto* bytes = std::get_if<Bytes>(&item.value); bytes && !bytes->empty()) m.artwork = *bytes;
            continue;
        }
        const std::optional<std::string> text = textOf(item.value);
        if (!text || text->empty()) continue;
        switch (field) {
        // The title already holds the default, so there is no empty state to test for; each title
        // item overwrites it and the last one stays.
        case Field::title: m.title = *text; break;
        case Field::artist:
            if (m.artist.empty()) m.artist = *text;
            break;
        case Field::album:
            if (m.album.empty()) m.album = *text;
            break;
        case Field::comment:
            if (m.comment.empty()) m.comment = *text;
            break;
        case Field::genre:
            // A genre that cleans down to nothing leaves the field empty, so a later genre item
            // can still fill it. Year and tempo below work likewise when their text does not
            // parse.
            if (m.genre.empty()) m.genre = cleanGenre(*text);
            break;
        case Field::year:
            if (!m.year) m.year = parseYear(*text);
            break;
        case Field::tagBPM:
            if (!m.tagBPM) m.tagBPM = parseBPM(*text);
            break;
        case Field::tagKey:
            if (!m.tagKey) m.tagKey = *text;
            break;
        case Field::artwork:
        case Field::none: break;
        }
    }
}

std::optional<ImportedMetadata> MetadataReader::read(const std::string& path) {
    const auto probe = media::AudioFileReader::probe(path);
    // The negated comparison rejects a zero, negative or NaN rate, any of which would spoil the
    // division below.
    if (!probe || !(probe->sampleRate > 0)) return std::nullopt;

    ImportedMetadata m(QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString());
    // Frames over frames per second: 441000 frames at 44100 Hz last 10 seconds.
    m.duration = double(probe->lengthFrames) / probe->sampleRate;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // On failure file_size returns the largest unsigned value, so the error code has to be checked
    // before the size is used. An unknown size is stored as 0 and does not fail the read.
    m.fileSize = ec ? 0 : std::int64_t(size);
    fill(m, items(path));
    return m;
}

} // namespace qf
