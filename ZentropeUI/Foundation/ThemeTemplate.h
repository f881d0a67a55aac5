#pragma once
// A look: the ten palette colours and a background skin per deck panel, and
// the theme file that keeps the look in use and the saved ones.
#include "ZentropeUI/Foundation/ThemePalette.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qf {

struct DeckSkin {
    enum class Kind { none, puertoRico, image };
    enum class Look { photo, cloth };
    enum class Fit { fill, fit };
    static constexpr std::array<Kind, 3> allKinds = {Kind::none, Kind::puertoRico, Kind::image};
    static constexpr std::array<Look, 2> allLooks = {Look::photo, Look::cloth};
    static constexpr std::array<Fit, 2> allFits = {Fit::fill, Fit::fit};

    static QString rawValue(Kind kind);
    static QString rawValue(Look look);
    static QString rawValue(Fit fit);
    static std::optional<Kind> kindFromRaw(QStringView raw);
    static std::optional<Look> lookFromRaw(QStringView raw);
    static std::optional<Fit> fitFromRaw(QStringView raw);
    static QString title(Kind kind); // "None", "Puerto Rico Flag", "My Image…"

    Kind kind = Kind::none;
    // For `image`: the picture's file name in the store's "Images" folder.
    std::optional<QString> imageFile;
    double intensity = 0.5;
    double wind = 1.0;
    bool animate = true;
    Look look = Look::photo;
    Fit fit = Fit::fill;
    bool drift = false;

    bool isPhoto() const { return kind == Kind::image && look == Look::photo; }

    // Doubles compare exactly; an absent file name never equals a present one.
    bool operator==(const DeckSkin&) const = default;
};

struct ThemeTemplate {
    static const QUuid defaultID; // 00000000-0000-0000-0000-00000000DEF0
    // The built-in look: the standard palette and two default skins.
    static const ThemeTemplate& quillfenDefault();

    QUuid id;
    QString name;
    ThemePalette palette;
    std::vector<DeckSkin> skins;

    bool isBuiltIn() const { return id == defaultID; }
    // The deck's skin, or a default skin when the list has none for it.
    DeckSkin skin(int deck) const;

    bool operator==(const ThemeTemplate&) const = default;
};

// "themes.json": the look in use and the saved looks.
struct ThemeFile {
    ThemeTemplate current;
    std::vector<ThemeTemplate> saved;
    bool operator==(const ThemeFile&) const = default;

    // The compact text, keys in their fixed order; nothing when a number is
    // not finite (the store never keeps such a skin).
    std::optional<std::string> write() const;
    // Strict: a missing required key, a wrong JSON type, an unknown
    // enumeration text or an id not in 8-4-4-4-12 form rejects the whole
    // text. A skin's "imageFile" that is not a bare file name reads as absent.
    static std::optional<ThemeFile> read(QByteArrayView bytes);
};

// Ids as the file writes them: 36 upper-case characters.
QString uuidText(const QUuid& id);
// A UUID in its 8-4-4-4-12 form only (either letter case, no braces).
std::optional<QUuid> uuidFromText(QStringView text);
// A name with no path in it: not empty, no "/" or NUL, not "." or "..".
bool isBareFileName(QStringView name);

} // namespace qf
