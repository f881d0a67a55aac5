#pragma once
// The one cloth renderer of the process: a picture printed on cloth that
// waves in the wind, drawn with OpenGL 3.3 core through one QOpenGLContext
// made current on a QOffscreenSurface. Frames go into 4-sample targets and
// are read back as images; the deck skins paint those, so the main window
// never switches to GL composition and grabs show the last frame.
//
// Main thread only. shared() is null where no 3.3 context can be made (the
// offscreen platform without a display, an old driver) or the shader fails.
#include "ZentropeUI/Skins/ClothValues.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace qf {

class ClothGL; // the context and the functions, shared with textures and targets

// A picture on the GPU (sRGB, mipmapped). Freed in the renderer's context.
class ClothTexture {
public:
    ~ClothTexture();
    ClothTexture(const ClothTexture&) = delete;
    ClothTexture& operator=(const ClothTexture&) = delete;
    float aspect() const { return aspect_; }
    QSize size() const { return size_; }

private:
    friend class FlagRenderer;
    ClothTexture(std::shared_ptr<ClothGL> gl, unsigned id, QSize size, float aspect);
    std::shared_ptr<ClothGL> gl_;
    unsigned id_ = 0;
    QSize size_;
    float aspect_ = 1.5f;
};

// Where a frame is drawn: a 4-sample colour buffer, the single-sample buffer
// it resolves into, and the image it is read back into (kept, so a frame
// allocates nothing).
class ClothTarget {
public:
    ~ClothTarget();
    ClothTarget(const ClothTarget&) = delete;
    ClothTarget& operator=(const ClothTarget&) = delete;
    QSize size() const { return size_; }
    // The last frame read back: ARGB32 premultiplied, sRGB, alpha 255.
    const QImage& image() const { return image_; }

private:
    friend class FlagRenderer;
    explicit ClothTarget(std::shared_ptr<ClothGL> gl);
    std::shared_ptr<ClothGL> gl_;
    QSize size_;
    unsigned multisampleFbo_ = 0, multisampleColor_ = 0, resolveFbo_ = 0, resolveColor_ = 0;
    QImage image_;
};

class FlagRenderer {
public:
    using Uniforms = ClothUniforms;
    // Deck skins and the skin preview pass variant 0, the developer flag
    // preview 1; rendering does not consult it.
    struct Style {
        std::uint8_t variant = 0;
        double wind = 1.0;
    };

    // The process's renderer, made once on first use; null when it cannot be.
    static FlagRenderer* shared();
    // Testing: shared() answers `renderer` (null: none) until reset.
    static void setSharedForTesting(FlagRenderer* renderer);
    static void resetSharedForTesting();

    // A renderer of its own; `shaderSource` replaces the built-in shader
    // text (vertex and fragment, split at "//--fragment--"), for tests.
    static std::unique_ptr<FlagRenderer> create(std::optional<QString> shaderSource = std::nullopt);
    ~FlagRenderer();

    // The default picture; a null image does nothing. A picture that
    // cannot be loaded leaves no default picture.
    void setImage(const QImage& image);
    float imageAspect() const { return imageAspect_; }
    bool hasDefaultPicture() const { return bool(texture_); }

    std::shared_ptr<ClothTexture> makeTexture(const QImage& image);
    // A target of `pixels` (whole pixels, at least 1, within the driver's
    // limit); null otherwise. resize() keeps the object and remakes buffers.
    std::unique_ptr<ClothTarget> makeTarget(QSize pixels);
    bool resize(ClothTarget& target, QSize pixels);

    // One frame into the target: cleared to opaque black, then the cloth
    // with `texture`, else the default picture, else nothing more.
    void encode(ClothTarget& target, const Uniforms& uniforms, const ClothTexture* texture);
    // Resolves the samples and reads them into target.image() (waits for the GPU).
    void readBack(ClothTarget& target);

    // One still frame. Null for a size below 1 pixel, not finite or beyond
    // the driver's limit. A null `image` counts as none (the default picture).
    QImage renderImage(QSizeF pixels, double time, Style style, const QImage* image, std::array<float, 4> tint);

    QString rendererName() const;
    int maxTextureSize() const;

private:
    FlagRenderer() = default;
    bool build(const QString& source);

    std::shared_ptr<ClothGL> gl_;
    unsigned program_ = 0, vao_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0, uniformBuffer_ = 0, sampler_ = 0;
    int indexCount_ = 0;
    std::shared_ptr<ClothTexture> texture_;
    float imageAspect_ = 1.5f;
};

} // namespace qf
