#pragma once
// The sampler's bank of eight pads and its file, Sampler/bank.json: one
// compact JSON object, members in a fixed order, optional members left out
// when absent, numbers in shortest round-trip form.
//
// The reader is strict: any malformed document, missing or mistyped member,
// unknown mode or pad count other than eight makes the whole file unusable
// (no per-member defaults). Values are taken without range checks; the
// voices clamp what they receive. Pure functions, any thread.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

struct SamplerPad {
    enum class Mode { oneShot, loop };

    std::int64_t id = 0;
    QString name;
    std::optional<QString> fileName; // a bare name inside the Sampler folder
    Mode mode = Mode::oneShot;
    bool sync = true;
    std::optional<double> bpm;
    double level = 0.9;
    std::int64_t colorIndex = 0;

    bool isEmpty() const { return !fileName.has_value(); }
    // The empty pad at index `id`, in the given colour.
    static SamplerPad empty(std::int64_t id, std::int64_t colorIndex);
    bool operator==(const SamplerPad&) const = default;
};

// The stored text of a mode ("ONE-SHOT", "LOOP") and back; nothing for any other text.
std::string_view modeText(SamplerPad::Mode mode);
std::optional<SamplerPad::Mode> modeFromText(std::string_view text);

struct SamplerBank {
    static constexpr int padCount = 8;
    static constexpr int cueColorCount = 8;
    static constexpr double defaultVolume = 0.85;
    static constexpr double defaultLevel = 0.9;

    std::array<SamplerPad, padCount> pads;
    double volume = defaultVolume;
    bool quantize = true;

    // Eight empty pads coloured by index, volume 0.85, quantize on.
    static SamplerBank defaults();
    // The document's bytes; nothing when a number is not finite or a text is not UTF-8.
    std::optional<std::string> toJson() const;
    // The bank in a document, or nothing when it is unusable. Ids that differ
    // from the positions are renumbered by position.
    static std::optional<SamplerBank> fromJson(std::string_view text);
    bool operator==(const SamplerBank&) const = default;
};

// The full path of a pad's file in `directory`, or nothing when the stored
// name is not a bare file name (empty, ".", "..", a "/" or a NUL): such a
// name is never opened or deleted.
std::optional<QString> padFilePath(const QString& directory, const QString& fileName);

} // namespace qf
