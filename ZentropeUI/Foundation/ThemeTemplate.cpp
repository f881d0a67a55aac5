/*
 * Turns looks into the JSON text of the themes file and back, and supplies the built-in look, the
 * skin names and the checks on ids and file names. Writing builds a tree through templateValue()
 * and skinValue(); reading goes back through readTemplate() and readSkin(). Reading is strict: a
 * failure in either of these rejects the whole file, so a file is never loaded in part. A skin's
 * members may be left out and then keep their defaults, but a template's id, name, palette and
 * skin list are required.
 */
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include "Analysis/Json.h"

namespace qf {

namespace {

// In these tables an entry's position is its enum value, so the order must match the enums. The
// raw words are what the file stores; the titles are not written to it.
constexpr const char16_t* kKindRaw[] = {u"none", u"puertoRico", u"image"};
constexpr const char16_t* kKindTitle[] = {u"None", u"Puerto Rico Flag", u"My Image\u2026"};
constexpr const char16_t* kLookRaw[] = {u"photo", u"cloth"};
constexpr const char16_t* kFitRaw[] = {u"fill", u"fit"};

// The match is exact and case-sensitive: "cloth" is found at index 1 of the look table and becomes
// E(1), while "Cloth" gives nothing.
template <class E, std::size_t N>
std::optional<E> fromRaw(QStringView raw, const char16_t* const (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QStringView(table[i])) return E(i);
    return std::nullopt;
}

std::string utf8(const QString& s) { return s.toStdString(); }

json::Value skinValue(const DeckSkin& skin) {
    json::Object o;
    o.push_back({"kind", utf8(DeckSkin::rawValue(skin.kind))});
    // Left out when there is no picture, which readSkin() accepts.
    if (skin.imageFile) o.push_back({"imageFile", utf8(*skin.imageFile)});
    o.push_back({"intensity", skin.intensity});
    o.push_back({"wind", skin.wind});
    o.push_back({"animate", skin.animate});
    o.push_back({"look", utf8(DeckSkin::rawValue(skin.look))});
    o.push_back({"fit", utf8(DeckSkin::rawValue(skin.fit))});
    o.push_back({"drift", skin.drift});
    return o;
}

json::Value templateValue(const ThemeTemplate& t) {
    json::Object palette;
    // Every role is written, because readTemplate() refuses a palette that lacks one. The text
    // goes out as stored, even if it is no colour.
    for (auto role : ThemePalette::allRoles) palette.push_back({utf8(ThemePalette::rawValue(role)), utf8(t.palette[role])});
    json::Array skins;
    for (const auto& s : t.skins) skins.push_back(skinValue(s));
    json::Object o;
    o.push_back({"id", utf8(uuidText(t.id))});
    o.push_back({"name", utf8(t.name)});
    o.push_back({"palette", std::move(palette)});
    o.push_back({"skins", std::move(skins)});
    return o;
}

// Reading: every helper answers nothing when the file must be rejected.

const json::Value* optionalMember(const json::Value& object, std::string_view key) {
    // An explicit null counts as absent, so both leave the default in place.
    const json::Value* v = object.find(key);
    return v && !v->isNull() ? v : nullptr;
}

// An absent member is a success that leaves out untouched. A value that is not a string, or a word
// missing from the table, returns false and so rejects the file.
template <class E, std::size_t N>
bool readEnum(const json::Value& object, std::string_view key, const char16_t* const (&table)[N], E& out) {
    const json::Value* v = optionalMember(object, key);
    if (!v) return true;
    const std::string* s = v->string();
    if (!s) return false;
    auto e = fromRaw<E>(QString::fromStdString(*s), table);
    if (!e) return false;
    out = *e;
    return true;
}

// Follows the same rule as readEnum(): absent keeps the caller's value, a wrong type fails.
bool readNumber(const json::Value& object, std::string_view key, double& out) {
    const json::Value* v = optionalMember(object, key);
    if (!v) return true;
    auto n = v->number();
    if (!n) return false;
    out = *n;
    return true;
}

bool readBool(const json::Value& object, std::string_view key, bool& out) {
    const json::Value* v = optionalMember(object, key);
    if (!v) return true;
    auto b = v->boolean();
    if (!b) return false;
    out = *b;
    return true;
}

std::optional<DeckSkin> readSkin(const json::Value& v) {
    if (!v.object()) return std::nullopt;
    // Starts with the defaults that absent members keep.
    DeckSkin skin;
    if (!readEnum(v, "kind", kKindRaw, skin.kind)) return std::nullopt;
    // A value of the wrong type rejects the file, but a string such as "../a.png" only loses the
    // picture and the rest of the skin is still read.
    if (const json::Value* file = optionalMember(v, "imageFile")) {
        const std::string* s = file->string();
        if (!s) return std::nullopt;
        // A name that could leave the pictures folder is no picture of ours.
        QString name = QString::fromStdString(*s);
        if (isBareFileName(name)) skin.imageFile = std::move(name);
    }
    if (!readNumber(v, "intensity", skin.intensity) || !readNumber(v, "wind", skin.wind) ||
        !readBool(v, "animate", skin.animate) || !readEnum(v, "look", kLookRaw, skin.look) ||
        !readEnum(v, "fit", kFitRaw, skin.fit) || !readBool(v, "drift", skin.drift))
        return std::nullopt;
    return skin;
}

std::optional<ThemeTemplate> readTemplate(const json::Value& v) {
    if (!v.object()) return std::nullopt;
    // Looked up with find() and not optionalMember(), because none of these four may be missing.
    const json::Value* id = v.find("id");
    const json::Value* name = v.find("name");
    const json::Value* palette = v.find("palette");
    const json::Value* skins = v.find("skins");
    if (!id || !id->string() || !name || !name->string() || !palette || !palette->object() || !skins ||
        !skins->array())
        return std::nullopt;
    ThemeTemplate t;
    auto uuid = uuidFromText(QString::fromStdString(*id->string()));
    if (!uuid) return std::nullopt;
    t.id = *uuid;
    t.name = QString::fromStdString(*name->string());
    for (auto role : ThemePalette::allRoles) {
        const json::Value* colour = palette->find(utf8(ThemePalette::rawValue(role)));
        if (!colour || !colour->string()) return std::nullopt;
        // setRaw() keeps text that is no colour, so the file still loads and the role shows gray;
        // set() would silently leave the standard colour there instead.
        t.palette.setRaw(role, QString::fromStdString(*colour->string()));
    }
    for (const auto& s : *skins->array()) {
        auto skin = readSkin(s);
        if (!skin) return std::nullopt;
        t.skins.push_back(std::move(*skin));
    }
    return t;
}

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString DeckSkin::rawValue(Kind kind) { return QString::fromUtf16(kKindRaw[std::size_t(kind)]); }
QString DeckSkin::rawValue(Look look) { return QString::fromUtf16(kLookRaw[std::size_t(look)]); }
QString DeckSkin::rawValue(Fit fit) { return QString::fromUtf16(kFitRaw[std::size_t(fit)]); }
std::optional<DeckSkin::Kind> DeckSkin::kindFromRaw(QStringView raw) { return fromRaw<Kind>(raw, kKindRaw); }
std::optional<DeckSkin::Look> DeckSkin::lookFromRaw(QStringView raw) { return fromRaw<Look>(raw, kLookRaw); }
std::optional<DeckSkin::Fit> DeckSkin::fitFromRaw(QStringView raw) { return fromRaw<Fit>(raw, kFitRaw); }
QString DeckSkin::title(Kind kind) { return QString::fromUtf16(kKindTitle[std::size_t(kind)]); }

// A fixed id, so the built-in look is recognised from one run to the next. quillfenDefault()
// copies it, so that must not be called from another file's static initialiser.
const QUuid ThemeTemplate::defaultID = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000DEF0"));

const ThemeTemplate& ThemeTemplate::quillfenDefault() {
    // Two default skins, for decks 0 and 1.
    static const ThemeTemplate t{defaultID, QStringLiteral("Quillfen Default"), ThemePalette::standard(),
                                 {DeckSkin{}, DeckSkin{}}};
    return t;
}

// Decks beyond the list read as a default skin, so a list of two still answers for deck 3 without
// growing.
DeckSkin ThemeTemplate::skin(int deck) const {
    if (deck >= 0 && std::size_t(deck) < skins.size()) return skins[std::size_t(deck)];
    return DeckSkin{};
}

std::optional<std::string> ThemeFile::write() const {
    json::Array savedValues;
    for (const auto& t : saved) savedValues.push_back(templateValue(t));
    json::Object top;
    top.push_back({"current", templateValue(current)});
    top.push_back({"saved", std::move(savedValues)});
    return json::write(json::Value(std::move(top)));
}

std::optional<ThemeFile> ThemeFile::read(QByteArrayView bytes) {
    auto doc = json::parse(std::string_view(bytes.data(), std::size_t(bytes.size())));
    if (!doc || !doc->object()) return std::nullopt;
    const json::Value* current = doc->find("current");
    const json::Value* saved = doc->find("saved");
    // Only saved has its type checked here; readTemplate() does that for current. An empty saved
    // array is fine.
    if (!current || !saved || !saved->array()) return std::nullopt;
    ThemeFile file;
    auto c = readTemplate(*current);
    if (!c) return std::nullopt;
    file.current = std::move(*c);
    for (const auto& v : *saved->array()) {
        auto t = readTemplate(v);
        if (!t) return std::nullopt;
        file.saved.push_back(std::move(*t));
    }
    return file;
}

// Written in upper case, though uuidFromText() takes either case.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFromText(QStringView text) {
    // The length is 32 hex digits and 4 dashes. QUuid::fromString() also takes other forms, such
    // as one in braces, so the shape is checked before the call.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        // The dashes close groups of 8, 4, 4 and 4 digits: 8, then 8+1+4 = 13, then 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i])) return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // The all-zero id is valid; anything else that reads as null is not.
    if (id.isNull() && text.count(u'0') != 32) return std::nullopt;
    return id;
}

bool isBareFileName(QStringView name) {
    // Only the whole names "." and ".." are refused, so "a..b.png" passes while "a/b.png" does
    // not. A zero character would end the path early wherever it is handed on as a C string.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace qf
