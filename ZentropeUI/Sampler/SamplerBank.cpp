/*
 * Holds the sampler's pads with their volume and quantize settings, and converts them to and from
 * JSON. Reading is all or nothing: fromJson() checks each pad through readPad() and builds a bank
 * only once the whole document has passed, so a caller gets a full bank or none. File names are
 * stored bare, and padFilePath() joins one to its directory after checking it.
 */
#include "ZentropeUI/Sampler/SamplerBank.h"

#include "Analysis/Json.h"

#include <QDir>

#include <utility>

namespace qf {

SamplerPad SamplerPad::empty(std::int64_t id, std::int64_t colorIndex) {
    SamplerPad pad;
    pad.id = id;
    pad.colorIndex = colorIndex;
    return pad;
}

// These texts are the stored form as well, so they must match modeFromText() exactly; changing one
// makes existing documents unreadable.
std::string_view modeText(SamplerPad::Mode mode) { return mode == SamplerPad::Mode::loop ? "LOOP" : "ONE-SHOT"; }

std::optional<SamplerPad::Mode> modeFromText(std::string_view text) {
    if (text == "ONE-SHOT") return SamplerPad::Mode::oneShot;
    if (text == "LOOP") return SamplerPad::Mode::loop;
    return std::nullopt;
}

SamplerBank SamplerBank::defaults() {
    SamplerBank bank;
    // Colours repeat once the pads outnumber them: pad cueColorCount starts again at colour 0.
    for (int i = 0; i < padCount; ++i) bank.pads[std::size_t(i)] = SamplerPad::empty(i, i % cueColorCount);
    return bank;
}

std::optional<std::string> SamplerBank::toJson() const {
    json::Array list;
    for (const SamplerPad& pad : pads) {
        json::Object o;
        o.push_back({"id", pad.id});
        o.push_back({"name", pad.name.toStdString()});
        // An absent file name or tempo is left out rather than written as null; readOptional()
        // accepts both forms.
        if (pad.fileName) o.push_back({"fileName", pad.fileName->toStdString()});
        o.push_back({"mode", modeText(pad.mode)});
        o.push_back({"sync", pad.sync});
        if (pad.bpm) o.push_back({"bpm", *pad.bpm});
        o.push_back({"level", pad.level});
        o.push_back({"colorIndex", pad.colorIndex});
        list.emplace_back(std::move(o));
    }
    json::Object doc;
    doc.push_back({"pads", std::move(list)});
    doc.push_back({"volume", volume});
    doc.push_back({"quantize", quantize});
    return json::write(json::Value(std::move(doc)));
}

namespace {

// Missing and null both count as absent; any other type fails the document.
template <class T>
bool readOptional(const json::Value& object, std::string_view key, std::optional<T>& out,
                  std::optional<T> (*get)(const json::Value&, std::string_view)) {
    const json::Value* v = object.find(key);
    if (!v || v->isNull()) return true;
    // The getter yields nothing for a value of the wrong type, which then reads as a failure, not
    // as an absent member.
    out = get(object, key);
    return out.has_value();
}

std::optional<SamplerPad> readPad(const json::Value& o) {
    // A list entry that isn't an object fails the whole bank, as does any other empty result from
    // here.
    if (!o.object()) return std::nullopt;
    const auto id = json::getInteger(o, "id");
    const auto name = json::getString(o, "name");
    const auto mode = json::getString(o, "mode");
    const auto sync = json::getBool(o, "sync");
    const auto level = json::getNumber(o, "level");
    const auto color = json::getInteger(o, "colorIndex");
    // These six members are required, so a pad lacking even its colour is rejected instead of
    // given a default.
    if (!id || !name || !mode || !sync || !level || !color) return std::nullopt;
    const auto parsedMode = modeFromText(*mode);
    // An unknown mode text is an error too; matching is exact, so "loop" in lower case fails.
    if (!parsedMode) return std::nullopt;
    std::optional<std::string> fileName;
    std::optional<double> bpm;
    if (!readOptional(o, "fileName", fileName, &json::getString)) return std::nullopt;
    if (!readOptional(o, "bpm", bpm, &json::getNumber)) return std::nullopt;

    SamplerPad pad;
    pad.id = *id;
    pad.name = QString::fromStdString(*name);
    if (fileName) pad.fileName = QString::fromStdString(*fileName);
    pad.mode = *parsedMode;
    pad.sync = *sync;
    pad.bpm = bpm;
    pad.level = *level;
    pad.colorIndex = *color;
    return pad;
}

} // namespace

std::optional<SamplerBank> SamplerBank::fromJson(std::string_view text) {
    const auto doc = json::parse(text);
    if (!doc || !doc->object()) return std::nullopt;
    const json::Value* padsValue = doc->find("pads");
    // A missing "pads" and one that isn't an array both end as null and are rejected below.
    const json::Array* list = padsValue ? padsValue->array() : nullptr;
    const auto volume = json::getNumber(*doc, "volume");
    const auto quantize = json::getBool(*doc, "quantize");
    if (!list || !volume || !quantize) return std::nullopt;
    // A wrong count is unusable, but a bad member in any pad is too: read them all first.
    std::array<SamplerPad, padCount> pads;
    std::size_t n = 0;
    for (const json::Value& v : *list) {
        auto pad = readPad(v);
        if (!pad) return std::nullopt;
        // Surplus pads are still read and counted but not stored, which keeps the write inside the
        // array while n records the true count.
        if (n < pads.size()) pads[n] = std::move(*pad);
        ++n;
    }
    // Catches too few pads as well as too many.
    if (n != pads.size()) return std::nullopt;
    SamplerBank bank;
    // Ids follow position, whatever the document said: a third pad stored with id 7 becomes 2. Ids
    // are thus unique and usable as indexes even if the text repeats them.
    for (std::size_t i = 0; i < pads.size(); ++i) pads[i].id = std::int64_t(i);
    bank.pads = std::move(pads);
    bank.volume = *volume;
    bank.quantize = *quantize;
    return bank;
}

// Accepts a plain file name only and gives nothing for the rest. It doesn't look at the disk, so a
// returned path may name a file that isn't there.
std::optional<QString> padFilePath(const QString& directory, const QString& fileName) {
    // An empty name and "." would mean the directory itself, and ".." its parent.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) return std::nullopt;
    // A slash could lead into another folder, or replace the directory altogether if it comes
    // first, since filePath() returns an absolute name unchanged. A null character would cut the
    // path short in system calls.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(u'\0'))) return std::nullopt;
    return QDir(directory).filePath(fileName);
}

} // namespace qf
