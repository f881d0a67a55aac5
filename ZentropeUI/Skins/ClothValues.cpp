/*
 * Turns a skin's settings into the plain numbers the cloth and photo painters need: wave
 * parameters, linear tint, grid and scrim opacities. clothUniforms() gathers one frame's values
 * from clothAmplitude(), clothSpeed() and a tint already made by clothTint(). The functions keep
 * no state, so equal arguments give equal results.
 */
#include "ZentropeUI/Skins/ClothValues.h"

#include "ZentropeUI/Foundation/HexColor.h"

#include <algorithm>
#include <cmath>

namespace qf {

double clothAmplitude(double wind) { return 0.045 + 0.055 * wind; }
double clothSpeed(double wind) { return 0.55 + 0.6 * wind; }

namespace {
// sRGB → linear with the IEC 61966-2-1 threshold (the WCAG luminance in
// HexColor uses 0.03928 and is kept apart).
double linearFromSRGB(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
} // namespace

std::array<float, 4> clothTint(QStringView panelHex, double intensity) {
    const HexColor::RGB rgb = HexColor::rgb(panelHex).value_or(HexColor::RGB{});
    // The finite check comes first because std::clamp passes NaN through; NaN and infinities end
    // as 0.
    const double w = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
    return {float(linearFromSRGB(rgb.r)), float(linearFromSRGB(rgb.g)), float(linearFromSRGB(rgb.b)), float(w)};
}

float clothAspect(double width, double height) { return float(width / std::max(height, 1.0)); }

ClothUniforms clothUniforms(double time, float flagAspect, float viewAspect, double wind,
                            std::array<float, 4> tint) {
    ClothUniforms u;
    u.time = float(time);
    u.flagAspect = flagAspect;
    u.viewAspect = viewAspect;
    u.amplitude = float(clothAmplitude(wind));
    u.speed = float(clothSpeed(wind));
    u.overscan = float(clothOverscan);
    u.tint = tint;
    return u;
}

ClothMesh ClothMesh::build() {
    ClothMesh mesh;
    mesh.vertices.reserve(std::size_t(vertexCount) * 2);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            mesh.vertices.push_back(float(column) / float(columns - 1));
            mesh.vertices.push_back(float(row) / float(rows - 1));
        }
    }
    mesh.indices.reserve(indexCount);
    for (int row = 0; row < rows - 1; ++row) {
        for (int column = 0; column < columns - 1; ++column) {
            // Both triangles of a cell wind the same way: cell 0 gives 0, 1, 161 and 1, 162, 161.
            const auto tl = std::uint32_t(row * columns + column);
            mesh.indices.insert(mesh.indices.end(), {tl, tl + 1, tl + columns, tl + 1, tl + columns + 1, tl + columns});
        }
    }
    return mesh;
}

ScrimOpacities ScrimOpacities::forIntensity(double intensity) {
    ScrimOpacities s;
    // Intensity 0.5 gives 0.55 at the top and 0.70 at the bottom; zero, negative and NaN all take
    // the 0.85 branch.
    s.top = intensity > 0 ? 0.85 - 0.6 * std::min(intensity, 1.0) : 0.85;
    s.bottom = std::min(s.top + 0.15, 1.0);
    return s;
}

std::optional<DeckSkin> developerPhotoSkin(const QStringList& arguments) {
    if (!arguments.contains(QStringLiteral("--snapshot"))) return std::nullopt;
    const qsizetype at = arguments.indexOf(QStringLiteral("--skin-photo"));
    // Without an argument after the flag there is no override.
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    DeckSkin skin;
    skin.kind = DeckSkin::Kind::image;
    skin.imageFile = arguments[at + 1];
    skin.intensity = 0.5;
    skin.wind = 1.0;
    skin.animate = true;
    skin.look = DeckSkin::Look::photo;
    skin.fit = arguments.contains(QStringLiteral("--skin-fit")) ? DeckSkin::Fit::fit : DeckSkin::Fit::fill;
    skin.drift = false;
    return skin;
}

} // namespace qf
