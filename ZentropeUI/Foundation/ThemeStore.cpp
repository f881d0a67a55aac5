/*
 * Loads, edits and saves the look in use and the list of saved looks. Each edit changes the
 * published values first and then reaches persist(), through applyPalette() when the colours
 * changed. applyPalette() updates Theme before it raises the revision, so a view that repaints on
 * that signal reads the new colours. A failed write is logged and not returned to the caller, so
 * the values in memory can be ahead of the file.
 */
#include "ZentropeUI/Foundation/ThemeStore.h"

#include "Core/Log.h"
#include "Settings/KeepAside.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace qf {

namespace {

ThemeStore* g_shared = nullptr;

// Blank trim of names: spaces and tabs only, never line breaks.
QString trimBlanks(const QString& text) {
    // Blank text moves start up to end and gives an empty result, which rename() refuses and
    // saveCurrent() replaces with a numbered name.
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// The platform's "corrupt file" code, kept for callers that tell errors apart.
constexpr int kCorruptFileCode = 259;

} // namespace

ThemeStore& ThemeStore::shared() {
    if (!g_shared) {
        // The generic location carries no application name, so the product's folder is added
        // below.
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
        // Lives as long as the process.
        g_shared = new ThemeStore(base + QStringLiteral("/Quillfen Pro/Themes"));
    }
    return *g_shared;
}

void ThemeStore::setShared(ThemeStore* store) { g_shared = store; }

ThemeStore::ThemeStore(QString directory, QObject* parent) : ObservableObject(parent), directory_(std::move(directory)) {
    QDir().mkpath(imagesFolder()); // a failure shows later, at a picture's copy
    QFile file(filePath());
    if (file.open(QIODevice::ReadOnly)) {
        // Reading is all or nothing: one bad template leaves both defaults in place and marks the
        // file to be kept aside before the first write.
        if (auto read = ThemeFile::read(file.readAll())) {
            current.initialize(std::move(read->current));
            saved.initialize(std::move(read->saved));
        } else {
            keepAsideBeforeWrite_ = true;
        }
    } else if (QFileInfo(filePath()).isFile()) {
        // The file exists but could not be opened, so it is treated like an unreadable one. A file
        // that is simply absent leaves the flag unset.
        keepAsideBeforeWrite_ = true;
    }
    Theme::apply(current().palette);
}

QString ThemeStore::filePath() const { return directory_ + QStringLiteral("/themes.json"); }
QString ThemeStore::imagesFolder() const { return directory_ + QStringLiteral("/Images"); }

std::optional<QString> ThemeStore::imagePath(const DeckSkin& skin) const {
    if (!skin.imageFile || !isBareFileName(*skin.imageFile)) return std::nullopt;
    return imagesFolder() + QLatin1Char('/') + *skin.imageFile;
}

std::vector<ThemeTemplate> ThemeStore::templates() const {
    std::vector<ThemeTemplate> all{ThemeTemplate::quillfenDefault()};
    all.insert(all.end(), saved().begin(), saved().end());
    return all;
}

// Ids and names are ignored, so a look edited back to a template's colours and skins matches it
// again. The skin lists must also have the same length: an extra default skin at the end is enough
// to prevent a match.
std::optional<QUuid> ThemeStore::matchingTemplateID() const {
    const ThemeTemplate& look = current();
    for (const auto& t : templates())
        if (t.palette == look.palette && t.skins == look.skins) return t.id;
    return std::nullopt;
}

void ThemeStore::apply(const ThemeTemplate& t) {
    // Compared before current is overwritten. When only the skins, id or name differ, Theme and
    // the revision are left alone and the look is just saved.
    const bool samePalette = t.palette == current().palette;
    current = t;
    if (samePalette) persist();
    else applyPalette();
}

void ThemeStore::applyDefault() { apply(ThemeTemplate::quillfenDefault()); }

// Overwrites a saved look with the one in use but keeps its id and name. An id that is not in the
// saved list changes nothing and writes nothing.
void ThemeStore::update(const QUuid& id) {
    auto& list = saved();
    auto it = std::find_if(list.begin(), list.end(), [&](const ThemeTemplate& t) { return t.id == id; });
    if (it == list.end()) return;
    const std::size_t index = std::size_t(it - list.begin());
    // Copied out because the entry it comes from is replaced below.
    const QString name = it->name;
    ThemeTemplate copy = current();
    copy.id = id;
    copy.name = name;
    saved.modify([&](std::vector<ThemeTemplate>& s) { s[index] = copy; });
    // The look in use takes over the entry's identity, so a later rename() of that id reaches it
    // too.
    current.modify([&](ThemeTemplate& c) {
        c.id = id;
        c.name = name;
    });
    persist();
}

void ThemeStore::rename(const QUuid& id, const QString& name) {
    const QString trimmed = trimBlanks(name);
    if (trimmed.isEmpty()) return;
    auto& list = saved();
    auto it = std::find_if(list.begin(), list.end(), [&](const ThemeTemplate& t) { return t.id == id; });
    if (it == list.end()) return;
    const std::size_t index = std::size_t(it - list.begin());
    saved.modify([&](std::vector<ThemeTemplate>& s) { s[index].name = trimmed; });
    // The look in use holds its own copy of the name, which would otherwise stay the old one.
    if (current().id == id) current.modify([&](ThemeTemplate& c) { c.name = trimmed; });
    persist();
}

// Only the saved list shrinks: if the removed look is in use, it stays in use with its id and
// name.
void ThemeStore::remove(const QUuid& id) {
    saved.modify([&](std::vector<ThemeTemplate>& s) {
        s.erase(std::remove_if(s.begin(), s.end(), [&](const ThemeTemplate& t) { return t.id == id; }), s.end());
    });
    persist();
}

ThemeTemplate ThemeStore::saveCurrent(const QString& name) {
    QString trimmed = trimBlanks(name);
    ThemeTemplate copy = current();
    copy.id = QUuid::createUuid();
    // The number is the list's size before the new entry goes in, so with two saved looks a blank
    // name gives "My Theme 3".
    copy.name = trimmed.isEmpty() ? QStringLiteral("My Theme ") + QString::number(saved().size() + 1) : trimmed;
    saved.modify([&](std::vector<ThemeTemplate>& s) { s.push_back(copy); });
    // Only the id and name differ from before, so the palette need not go to Theme again.
    current = copy;
    persist();
    return copy;
}

void ThemeStore::setColor(ThemePalette::Role role, QStringView text) {
    auto normalized = HexColor::normalized(text);
    // The comparison uses the normalised text, so the same colour typed another way causes no
    // write and no redraw.
    if (!normalized || current().palette[role] == *normalized) return;
    current.modify([&](ThemeTemplate& c) { c.palette.setRaw(role, *normalized); });
    applyPalette();
}

void ThemeStore::setSkin(int deck, const DeckSkin& skin) {
    // A negative index would land before the list; a non-finite number has no
    // JSON form, and one kept would make every later write fail.
    if (deck < 0 || !std::isfinite(skin.intensity) || !std::isfinite(skin.wind)) return;
    // Fills the gap with default skins: for deck 3 and a list of two, two are added and index 3
    // exists.
    while (current().skins.size() <= std::size_t(deck))
        current.modify([](ThemeTemplate& c) { c.skins.push_back(DeckSkin{}); });
    if (current().skins[std::size_t(deck)] == skin) return;
    current.modify([&](ThemeTemplate& c) { c.skins[std::size_t(deck)] = skin; });
    persist();
}

Result<void> ThemeStore::useImage(const QString& path, int deck) {
    // Reported as success with nothing copied, since setSkin() would ignore such a deck and leave
    // the picture without a user.
    if (deck < 0) return {};
    // The format comes from the bytes, so a PNG named ".jpg" is an image; Qt's
    // allocation limit stays, so a decompression bomb is no image either.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // The picture is decoded only as a test; the file's own bytes are copied below.
    if (reader.read().isNull()) return makeError(kCorruptFileCode, notAnImageMessage);

    const QString suffix = QFileInfo(path).suffix();
    // The new id keeps pictures with equal names apart. Only the suffix survives: "cat.JPG"
    // becomes an id with ".JPG", and a name without a suffix gets ".png".
    const QString name = uuidText(QUuid::createUuid()) + QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("png") : suffix);
    // QFile::copy writes a temporary file and renames it: a failure leaves nothing.
    QFile source(path);
    if (!source.copy(imagesFolder() + QLatin1Char('/') + name)) return makeError(int(source.error()), source.errorString().toStdString());

    // Starts from the deck's present skin, so its intensity, wind, fit and other settings survive
    // the change of picture.
    DeckSkin skin = current().skin(deck);
    skin.kind = DeckSkin::Kind::image;
    skin.imageFile = name;
    setSkin(deck, skin);
    return {};
}

// Reads the palette from current, so callers must have changed that first.
void ThemeStore::applyPalette() {
    Theme::apply(current().palette);
    revision = revision() + 1;
    persist();
}

void ThemeStore::persist() {
    const ThemeFile contents{current(), saved()};
    // Encoded before the disk is touched, so a failure here leaves the file as it was.
    const auto text = contents.write();
    auto fail = [](const QString& why) { log::error(log::Category::Themes, QStringLiteral("Couldn’t save themes: ") + why); };
    if (!text) return fail(QStringLiteral("the themes could not be encoded"));
    // The flag is cleared only once the old file has been kept. Until then each save stops here,
    // and the next change tries again.
    if (keepAsideBeforeWrite_) {
        // The file we could not read may be a newer version's: never overwrite it.
        const auto target = keepUnreadableAside(filePath());
        if (!target) return fail(QStringLiteral("the unreadable file could not be kept aside"));
        if (*target != filePath())
            log::notice(log::Category::Themes, QStringLiteral("The unreadable theme file was kept as ") + *target);
        keepAsideBeforeWrite_ = false;
    }
    QSaveFile file(filePath());
    const QByteArray bytes = QByteArray::fromStdString(*text);
    // The bytes go to a temporary file that commit() puts in place. A failed open, a short write
    // or a failed commit leaves the earlier file standing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) fail(file.errorString());
}

} // namespace qf
