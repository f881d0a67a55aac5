#pragma once
// The ten user-chosen colours of a look, one colour text per role.
#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace qf {

class ThemePalette {
public:
    enum class Role { background, panel, panelRaised, deckA, deckB, cue, play, waveLow, waveMid, waveHigh };
    static constexpr int roleCount = 10;
    static constexpr std::array<Role, roleCount> allRoles = {Role::background, Role::panel,  Role::panelRaised,
                                                             Role::deckA,      Role::deckB,  Role::cue,
                                                             Role::play,       Role::waveLow, Role::waveMid,
                                                             Role::waveHigh};
    static constexpr const std::array<Role, roleCount>& allCases = allRoles;
    static QString rawValue(Role role); // "background", "panel" …
    static std::optional<Role> roleFromRaw(QStringView raw);
    static QString title(Role role);    // "Background", "Panels" …

    // The built-in look.
    static const ThemePalette& standard();

    ThemePalette(); // the standard colours

    const QString& operator[](Role role) const { return hex_[std::size_t(role)]; }
    // The writable subscript: an assignment goes through set().
    class Slot {
    public:
        Slot& operator=(QStringView text) {
            palette_.set(role_, text);
            return *this;
        }
        operator const QString&() const { return std::as_const(palette_)[role_]; }
        template <class Text>
        friend bool operator==(const Slot& slot, const Text& text) {
            return static_cast<const QString&>(slot) == text;
        }

    private:
        friend class ThemePalette;
        Slot(ThemePalette& palette, Role role) : palette_(palette), role_(role) {}
        ThemePalette& palette_;
        Role role_;
    };
    Slot operator[](Role role) { return Slot(*this, role); }
    // Stores the normalised text; a text that is no colour changes nothing.
    void set(Role role, QStringView text);
    // Stores the text unchanged (a value read from a file).
    void setRaw(Role role, QString text) { hex_[std::size_t(role)] = std::move(text); }
    // The role's colour, or the fixed gray when its text is no colour.
    QColor color(Role role) const;

    bool operator==(const ThemePalette&) const = default;

private:
    std::array<QString, roleCount> hex_;
};

} // namespace qf
