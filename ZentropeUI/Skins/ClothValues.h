#pragma once
// The cloth's pure values: wave parameters and tint from a skin, the
// uniform block both shader stages read, the grid, the photo scrim, and the
// developer photo override. Any thread.
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

// The std140 block "Uniforms" of the cloth shader, byte for byte.
struct ClothUniforms {
    float time = 0;       // seconds of animation time
    float flagAspect = 1.5f;
    float viewAspect = 1;
    float amplitude = 0.1f; // in flag heights
    float speed = 1.15f;
    float overscan = 1.1f;
    float padding[2] = {0, 0};
    std::array<float, 4> tint = {0, 0, 0, 1}; // linear panel colour; w: how much cloth shows
};
static_assert(sizeof(ClothUniforms) == 48);
static_assert(offsetof(ClothUniforms, tint) == 32);

constexpr double clothOverscan = 1.1;
// Paused cloths, stills and snapshots show this moment.
constexpr double clothStillTime = 1.9;

double clothAmplitude(double wind); // 0.045 + 0.055 × wind
double clothSpeed(double wind);     // 0.55 + 0.6 × wind
// The panel colour in linear light (0.04045 threshold; unreadable: black)
// and the intensity clamped to 0…1.
std::array<float, 4> clothTint(QStringView panelHex, double intensity);
// width ÷ max(height, 1), or ÷ 1 at a height of 1 or less for the view.
float clothAspect(double width, double height);
// Uniforms for one frame of a skin's cloth.
ClothUniforms clothUniforms(double time, float flagAspect, float viewAspect, double wind,
                            std::array<float, 4> tint);

// The grid: 161 columns × 101 rows, row by row; two triangles per cell.
struct ClothMesh {
    static constexpr int columns = 161, rows = 101;
    static constexpr int vertexCount = columns * rows;       // 16,261
    static constexpr int indexCount = (columns - 1) * (rows - 1) * 6; // 96,000
    std::vector<float> vertices;          // x, y pairs
    std::vector<std::uint32_t> indices;
    static ClothMesh build();
};

// The photo's scrim: the panel colour at opacity `top` over the top edge
// and `bottom` over the bottom edge.
struct ScrimOpacities {
    double top = 0.85, bottom = 1.0;
    static ScrimOpacities forIntensity(double intensity);
};

// The developer photo override: with "--snapshot", the argument after the
// first "--skin-photo" as a photo on every deck ("--skin-fit" fits it).
std::optional<DeckSkin> developerPhotoSkin(const QStringList& arguments);

} // namespace qf
