/*
 * Draws a picture as waving cloth off screen with OpenGL 3.3 core and hands the frame back as a
 * QImage. create() makes the context, compiles the shaders, fills the mesh buffers and loads the
 * default picture; a frame then needs a target from makeTarget(), encode() to draw into it and
 * readBack() to copy the pixels out, in that order, as renderImage() does. Renderer, textures and
 * targets share ownership of one ClothGL, so the context lives until the last of them is gone. It
 * is created only on the application's thread, and must be used there.
 */
#include "ZentropeUI/Skins/FlagRenderer.h"

#include "Core/Log.h"
#include "ZentropeUI/Skins/FlagArtwork.h"

#include <QColorSpace>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace qf {

namespace {

// Joins the two halves of the uniform path: build() ties the program's block to this index and
// encode() binds the buffer to the same one.
constexpr GLuint uniformBinding = 1;
constexpr GLenum anisotropyParameter = 0x84FE; // GL_TEXTURE_MAX_ANISOTROPY_EXT
// Lets one string carry both stages: build() gives the text before the marker to the vertex shader
// and the text after it to the fragment shader.
constexpr const char* fragmentMarker = "//--fragment--";

// Both stages: the block and the height field. Every constant as given;
// pow only on clamped bases.
constexpr const char* commonSource = R"(#version 330 core
layout(std140) uniform Uniforms {
    float time;
    float flagAspect;
    float viewAspect;
    float amplitude;
    float speed;
    float overscan;
    vec2 padding;
    vec4 tint;
} u;

float saturate(float x) { return clamp(x, 0.0, 1.0); }

float height(vec2 p) {
    float X = p.x * u.flagAspect;
    float Y = p.y;
    float t = u.time * u.speed;
    float h = 0.85 * sin(3.0 * X + 1.1 * Y - 2.2 * t)
            + 0.45 * sin(5.1 * X - 1.6 * Y - 3.3 * t + 1.7)
            + 0.55 * sin(3.6 * X + 3.2 * Y - 2.6 * t + 0.6)
            + 0.25 * sin(7.4 * X - 4.1 * Y - 4.1 * t + 2.9)
            + 0.08 * sin(16.0 * X - 5.0 * Y - 7.5 * t);
    float c = sin(4.4 * X + 2.2 * Y - 2.9 * t + 0.8);
    float crease = 1.0 - sqrt(c * c + 0.03);
    h += 0.38 * (crease * crease * crease - 0.25);
    float anchor = 0.85 * smoothstep(0.0, 0.55, p.x) + 0.15 * p.x;
    return h * u.amplitude * anchor;
}
)";

// Has no #version line because build() puts commonSource in front. The scale makes the flag cover
// the view, cropping the longer direction: with a flag aspect of 1.5 and a view aspect of 3,
// scaleY is 2, so before overscan only y from 0.25 to 0.75 of the flat cloth shows. Grid y runs
// down and clip y runs up, hence 1 - 2y. The floor under the amplitude avoids a division by zero
// on a flat cloth.
constexpr const char* vertexSource = R"(
layout(location = 0) in vec2 grid;
out vec2 flagPosition;
out float normalisedHeight;

void main() {
    vec2 p = grid;
    float h = height(p);
    vec2 q = vec2(p.x - 0.10 * h * smoothstep(0.0, 1.0, p.x), p.y - 0.22 * h);
    float scaleX = 1.0;
    float scaleY = 1.0;
    if (u.flagAspect > u.viewAspect) scaleX = u.flagAspect / u.viewAspect;
    else scaleY = u.viewAspect / u.flagAspect;
    scaleX *= u.overscan;
    scaleY *= u.overscan;
    gl_Position = vec4((2.0 * q.x - 1.0) * scaleX, (1.0 - 2.0 * q.y) * scaleY, 0.0, 1.0);
    flagPosition = p;
    normalisedHeight = h / max(u.amplitude, 0.0001);
}
)";

// Takes the surface slope per pixel from central differences of the same height() that moved the
// vertices, so light and shape agree. The work is in linear light until encodeSRGB. Luminance
// above the cap keeps only 18% of its excess: 0.5 becomes 0.13 + 0.37 × 0.18, about 0.197. A tint
// weight w of 1 shows the cloth alone, 0 the tint colour alone.
constexpr const char* fragmentSource = R"(
uniform sampler2D picture;
in vec2 flagPosition;
in float normalisedHeight;
out vec4 fragColor;

float hash(vec2 v) { return fract(sin(dot(v, vec2(127.1, 311.7))) * 43758.5453); }

// The target holds sRGB bytes; the encoding is done here so every driver
// resolves the same values.
vec3 encodeSRGB(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(low, high, step(vec3(0.0031308), c));
}

void main() {
    vec2 p = flagPosition;
    vec3 base = texture(picture, p).rgb;

    vec2 w = p * vec2(u.flagAspect, 1.0) * 520.0;
    float warp = 0.5 + 0.5 * sin(3.14159 * w.x);
    float weft = 0.5 + 0.5 * sin(3.14159 * w.y);
    float threads = mix(warp, weft, step(0.5, fract(floor(w.x) * 0.5 + floor(w.y) * 0.5)));
    float slub = 0.5 + 0.5 * hash(floor(w * 0.25));
    base *= 0.93 + 0.07 * threads * (0.85 + 0.15 * slub);

    const float e = 0.0015;
    float hx = (height(p + vec2(e, 0.0)) - height(p - vec2(e, 0.0))) / (2.0 * e * u.flagAspect);
    float hy = (height(p + vec2(0.0, e)) - height(p - vec2(0.0, e))) / (2.0 * e);
    vec3 N = normalize(vec3(-hx, hy, 1.0));

    vec3 L = normalize(vec3(-0.7, 0.45, 0.38));
    vec3 F = normalize(vec3(0.7, -0.3, 0.65));
    vec3 V = vec3(0.0, 0.0, 1.0);

    float key = saturate((dot(N, L) + 0.3) / 1.3);
    key = key * key * (3.0 - 2.0 * key);
    float fill = saturate((dot(N, F) + 0.6) / 1.6) * 0.16;
    vec3 H = normalize(L + V);
    float sheen = pow(saturate(dot(N, H)), 34.0) * 0.16;
    float rim = pow(1.0 - saturate(dot(N, V)), 3.0) * 0.06;
    float ao = mix(0.42, 1.0, smoothstep(-1.9, 0.9, normalisedHeight));
    float lum = dot(base, vec3(0.299, 0.587, 0.114));
    float translucency = lum * 0.08 * saturate(0.4 - dot(N, L));

    vec3 colour = base * (0.14 + 0.86 * key + fill) * ao
                + (sheen + rim) * mix(vec3(1.0), base + 0.4, 0.35) + translucency;

    vec2 c = p - 0.5;
    colour *= 1.0 - 0.28 * dot(c, c) * 2.2;

    float l = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    const float cap = 0.13;
    if (l > cap) colour *= cap / l + (1.0 - cap / l) * 0.18;

    colour = mix(u.tint.rgb, colour, u.tint.w);
    fragColor = vec4(encodeSRGB(colour), 1.0);
}
)";

// The separate flag lets null be a valid override, so a test can make shared() report that no
// renderer exists.
FlagRenderer* sharedOverride = nullptr;
bool sharedOverridden = false;

} // namespace

// ---- the context ---------------------------------------------------------------------

class ClothGL {
public:
    // Runs once the last renderer, texture or target lets go of its share. The context is released
    // and deleted before the surface it was current on. It also cleans up a context that
    // makeContext() gave up on halfway.
    ~ClothGL() {
        if (context) context->doneCurrent();
        delete context;
        delete surface;
    }
    // Any code about to issue GL calls has to get true from this first. False also covers a
    // half-built object with no context or surface.
    bool makeCurrent() { return context && surface && context->makeCurrent(surface); }

    // The context and the surface are owned here; the function table is obtained from the context
    // and not deleted separately.
    QOpenGLContext* context = nullptr;
    QOffscreenSurface* surface = nullptr;
    QOpenGLFunctions_3_3_Core* f = nullptr;
    int maxTextureSize = 0, maxRenderbufferSize = 0, samples = 4;
    bool anisotropy = false;
};

namespace {

// Returns null without an application object, off its thread, or when any step fails. On success
// the new context is left current, which build() relies on.
std::shared_ptr<ClothGL> makeContext() {
    if (!QGuiApplication::instance() || QThread::currentThread() != QGuiApplication::instance()->thread())
        return nullptr;
    auto gl = std::make_shared<ClothGL>();
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    gl->context = new QOpenGLContext;
    gl->context->setFormat(format);
    if (!gl->context->create()) return nullptr;
    const QSurfaceFormat got = gl->context->format();
    // The format asked for is only a request: the driver may give an older version or OpenGL ES,
    // and the shaders need desktop 3.3.
    if (got.renderableType() != QSurfaceFormat::OpenGL || got.version() < qMakePair(3, 3)) return nullptr;
    gl->surface = new QOffscreenSurface;
    // Uses the format the context really got, so that the two are compatible when made current
    // together.
    gl->surface->setFormat(got);
    gl->surface->create();
    if (!gl->surface->isValid() || !gl->makeCurrent()) return nullptr;
    gl->f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(gl->context);
    if (!gl->f || !gl->f->initializeOpenGLFunctions()) return nullptr;
    GLint value = 0;
    gl->f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    gl->maxTextureSize = value;
    gl->f->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &value);
    gl->maxRenderbufferSize = value;
    gl->f->glGetIntegerv(GL_MAX_SAMPLES, &value);
    // Between 1 and 4 samples: a driver maximum of 8 gives 4.
    gl->samples = std::clamp(int(value), 1, 4);
    gl->anisotropy = gl->context->hasExtension(QByteArrayLiteral("GL_EXT_texture_filter_anisotropic"));
    return gl;
}

// A shader's or a program's info log, through its pair of GL calls.
template <class Length, class Read> QString infoLog(Length length, Read read) {
    GLint size = 0;
    length(GL_INFO_LOG_LENGTH, &size);
    // At least one byte, so that an empty log still leaves a terminated string to read.
    QByteArray text(std::max(size, 1), '\0');
    read(size, nullptr, text.data());
    return QString::fromUtf8(text.constData()).trimmed();
}

// Returns 0 on failure, with the driver's message appended to `log` and the shader already
// deleted; otherwise the caller owns the shader.
GLuint compile(QOpenGLFunctions_3_3_Core* f, GLenum type, const QByteArray& text, QString& log) {
    const GLuint shader = f->glCreateShader(type);
    const char* data = text.constData();
    const GLint length = GLint(text.size());
    f->glShaderSource(shader, 1, &data, &length);
    f->glCompileShader(shader);
    GLint ok = 0;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log += infoLog([&](GLenum what, GLint* v) { f->glGetShaderiv(shader, what, v); },
                       [&](GLsizei n, GLsizei* got, char* out) { f->glGetShaderInfoLog(shader, n, got, out); });
        f->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// ---- textures and targets ------------------------------------------------------------

ClothTexture::ClothTexture(std::shared_ptr<ClothGL> gl, unsigned id, QSize size, float aspect)
    : gl_(std::move(gl)), id_(id), size_(size), aspect_(aspect) {}

// The context must be current for the delete to reach the right one, so the last reference has to
// go on the context's thread.
ClothTexture::~ClothTexture() {
    if (gl_ && id_ && gl_->makeCurrent()) gl_->f->glDeleteTextures(1, &id_);
}

// Starts without any GL objects; FlagRenderer::resize() makes them.
ClothTarget::ClothTarget(std::shared_ptr<ClothGL> gl) : gl_(std::move(gl)) {}

ClothTarget::~ClothTarget() {
    if (!gl_ || !gl_->makeCurrent()) return;
    auto* f = gl_->f;
    // GL ignores the name 0 in these deletes, so a target whose resize() never got as far as
    // creating objects needs no special case.
    f->glDeleteFramebuffers(1, &multisampleFbo_);
    f->glDeleteFramebuffers(1, &resolveFbo_);
    f->glDeleteRenderbuffers(1, &multisampleColor_);
    f->glDeleteRenderbuffers(1, &resolveColor_);
}

// ---- the renderer --------------------------------------------------------------------

FlagRenderer* FlagRenderer::shared() {
    // Checked before the one-time creation, so a test that sets its override first never starts
    // the real renderer.
    if (sharedOverridden) return sharedOverride;
    static FlagRenderer* instance = nullptr;
    static std::once_flag once;
    // It lives as long as the application object: its context and surface
    // go just before the application does, while the platform still exists.
    std::call_once(once, [] {
        // There is one attempt only. If it fails, or comes before the application object exists or
        // on another thread, every later call without an override returns null; callers must
        // handle that.
        instance = create().release();
        if (instance) qAddPostRoutine([] {
            delete instance;
            instance = nullptr;
        });
    });
    return instance;
}

// Takes no ownership: the renderer must outlive its time as the override, until
// resetSharedForTesting() or another call replaces it.
void FlagRenderer::setSharedForTesting(FlagRenderer* renderer) {
    sharedOverride = renderer;
    sharedOverridden = true;
}

void FlagRenderer::resetSharedForTesting() {
    sharedOverride = nullptr;
    sharedOverridden = false;
}

// A given `shaderSource` replaces the vertex and fragment text but not commonSource, which build()
// still puts in front of both. Null means no usable context or a failed build. On an early return
// the destructor frees whatever was already made.
std::unique_ptr<FlagRenderer> FlagRenderer::create(std::optional<QString> shaderSource) {
    std::unique_ptr<FlagRenderer> r(new FlagRenderer);
    r->gl_ = makeContext();
    if (!r->gl_) return nullptr;
    const QString source = shaderSource.value_or(QString::fromUtf8(vertexSource) + QLatin1String(fragmentMarker) +
                                                 QString::fromUtf8(fragmentSource));
    if (!r->build(source)) return nullptr;
    r->setImage(FlagArtwork::puertoRico(1200));
    return r;
}

// Expects the context to be current already. Compiles and links the program, then makes the
// buffers, the vertex array and the sampler that encode() uses for each frame. Whatever exists
// when it returns false is left to the destructor.
bool FlagRenderer::build(const QString& source) {
    auto* f = gl_->f;
    // Without the marker the whole source goes to the vertex stage and the fragment stage gets
    // only the common text. That has no main(), so the program can't link and the build fails with
    // a log entry.
    const qsizetype split = source.indexOf(QLatin1String(fragmentMarker));
    const QByteArray common(commonSource);
    const QByteArray vertexText = common + (split < 0 ? source : source.left(split)).toUtf8();
    const QByteArray fragmentText =
        common + (split < 0 ? QString() : source.mid(split + qsizetype(std::strlen(fragmentMarker)))).toUtf8();

    QString log;
    const GLuint vs = compile(f, GL_VERTEX_SHADER, vertexText, log);
    // Skipped when the vertex shader failed, so the log then holds that stage's message alone.
    const GLuint fs = vs ? compile(f, GL_FRAGMENT_SHADER, fragmentText, log) : 0;
    if (vs && fs) {
        program_ = f->glCreateProgram();
        f->glAttachShader(program_, vs);
        f->glAttachShader(program_, fs);
        f->glLinkProgram(program_);
        GLint ok = 0;
        f->glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            const GLuint program = program_;
            log += infoLog([&](GLenum what, GLint* v) { f->glGetProgramiv(program, what, v); },
                           [&](GLsizei n, GLsizei* got, char* out) { f->glGetProgramInfoLog(program, n, got, out); });
            f->glDeleteProgram(program_);
            program_ = 0;
        }
    }
    // A linked program keeps its compiled code, so the shader objects can go whether or not
    // linking worked.
    if (vs) f->glDeleteShader(vs);
    if (fs) f->glDeleteShader(fs);
    if (!program_) {
        log::error(log::Category::Skins, QStringLiteral("Cloth shader failed: ") + log);
        return false;
    }
    const GLuint block = f->glGetUniformBlockIndex(program_, "Uniforms");
    if (block == GL_INVALID_INDEX) {
        log::error(log::Category::Skins, QStringLiteral("Cloth shader failed: no uniform block \"Uniforms\""));
        return false;
    }
    // GLSL 3.30 can't state a block's binding in the shader text, so it is set here, once per
    // program.
    f->glUniformBlockBinding(program_, block, uniformBinding);
    f->glUseProgram(program_);
    // Unit 0 is where encode() binds both the picture and the sampler. glUniform1i acts on the
    // program in use, hence the glUseProgram calls around it.
    f->glUniform1i(f->glGetUniformLocation(program_, "picture"), 0);
    f->glUseProgram(0);

    const ClothMesh mesh = ClothMesh::build();
    f->glGenVertexArrays(1, &vao_);
    f->glGenBuffers(1, &vertexBuffer_);
    f->glGenBuffers(1, &indexBuffer_);
    f->glGenBuffers(1, &uniformBuffer_);
    f->glGenSamplers(1, &sampler_);
    if (!vao_ || !vertexBuffer_ || !indexBuffer_ || !uniformBuffer_ || !sampler_) return false;
    // The vertex array records the attribute layout and the index buffer, so encode() only has to
    // bind this one object. It must be unbound before the index buffer is, or it would lose that
    // buffer.
    f->glBindVertexArray(vao_);
    f->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(float)), mesh.vertices.data(),
                    GL_STATIC_DRAW);
    f->glEnableVertexAttribArray(0);
    // Two floats per vertex, tightly packed, at location 0: the `grid` input of the vertex shader.
    f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)),
                    mesh.indices.data(), GL_STATIC_DRAW);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    // Only reserves the space; encode() writes the values. The struct must match the shader's
    // std140 block: six floats take bytes 0 to 23, the vec2 24 to 31 and the vec4 32 to 47, 48
    // bytes in all. A field added to one side must be added to the other at the same offset.
    f->glBufferData(GL_UNIFORM_BUFFER, sizeof(Uniforms), nullptr, GL_DYNAMIC_DRAW);
    f->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    indexCount_ = ClothMesh::indexCount;

    // A bound sampler overrides the texture's own filter settings, so makeTexture() sets none.
    // This filter reads mipmaps, which is why each upload generates them.
    f->glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    f->glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Samples past the picture's border repeat its edge pixels instead of bringing in the opposite
    // side.
    f->glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (gl_->anisotropy) f->glSamplerParameterf(sampler_, anisotropyParameter, 8.0f);
    // GL keeps an error flagged until it is read, so this one check covers the buffer and sampler
    // calls above.
    return f->glGetError() == GL_NO_ERROR;
}

// Frees only the renderer's own objects. Textures and targets still held elsewhere keep the
// context alive through their share of it.
FlagRenderer::~FlagRenderer() {
    texture_.reset();
    if (!gl_ || !gl_->makeCurrent()) return;
    auto* f = gl_->f;
    f->glDeleteProgram(program_);
    f->glDeleteVertexArrays(1, &vao_);
    f->glDeleteBuffers(1, &vertexBuffer_);
    f->glDeleteBuffers(1, &indexBuffer_);
    f->glDeleteBuffers(1, &uniformBuffer_);
    f->glDeleteSamplers(1, &sampler_);
}

QString FlagRenderer::rendererName() const {
    if (!gl_ || !gl_->makeCurrent()) return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(gl_->f->glGetString(GL_RENDERER)));
}

int FlagRenderer::maxTextureSize() const { return gl_ ? gl_->maxTextureSize : 0; }

// A null image leaves the current picture and its aspect in place. The old texture is freed here
// unless someone else still holds it.
void FlagRenderer::setImage(const QImage& image) {
    if (image.isNull()) return;
    texture_ = makeTexture(image);
    imageAspect_ = clothAspect(image.width(), image.height());
}

// Null for a null image, a context that can't be made current, a failed conversion or a GL error.
// The result may outlive the renderer.
std::shared_ptr<ClothTexture> FlagRenderer::makeTexture(const QImage& image) {
    if (image.isNull() || !gl_->makeCurrent()) return nullptr;
    // Taken before any scaling, whose rounding would shift it: with a limit of 8192, a 12000 ×
    // 8000 picture is uploaded as 8192 × 5461, no longer exactly 3:2.
    const float aspect = clothAspect(image.width(), image.height());
    // Row 0 goes first, so t = 0 is the picture's top as the grid's y is.
    QImage upload = image;
    const int limit = gl_->maxTextureSize;
    if (limit > 0 && (upload.width() > limit || upload.height() > limit))
        upload = upload.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // This format is R, G, B, A in byte order on every machine, as GL_RGBA with GL_UNSIGNED_BYTE
    // expects.
    upload = upload.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (upload.isNull()) return nullptr;
    auto* f = gl_->f;
    GLuint id = 0;
    f->glGenTextures(1, &id);
    if (!id) return nullptr;
    f->glBindTexture(GL_TEXTURE_2D, id);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts row length in pixels, QImage in bytes, and a pixel is 4 bytes here. The value is
    // context state, so it goes back to 0 after the upload or it would skew later ones.
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(upload.bytesPerLine() / 4));
    // The sRGB internal format makes the GPU decode texels to linear light when sampling. The
    // fragment shader depends on that and encodes again at its end.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, upload.width(), upload.height(), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, upload.constBits());
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glGenerateMipmap(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    if (f->glGetError() != GL_NO_ERROR) {
        f->glDeleteTextures(1, &id);
        return nullptr;
    }
    return std::shared_ptr<ClothTexture>(new ClothTexture(gl_, id, upload.size(), aspect));
}

// Null when resize() refuses the size or the framebuffers fail; the half-made target then frees
// its own objects.
std::unique_ptr<ClothTarget> FlagRenderer::makeTarget(QSize pixels) {
    std::unique_ptr<ClothTarget> target(new ClothTarget(gl_));
    if (!resize(*target, pixels)) return nullptr;
    return target;
}

// Gives the target storage for `pixels`. An unchanged size returns at once and keeps the last
// frame; a new size starts again from a black image. False for an empty size or one above the
// renderbuffer limit, which leaves the target as it was.
bool FlagRenderer::resize(ClothTarget& t, QSize pixels) {
    if (pixels.width() < 1 || pixels.height() < 1) return false;
    if (pixels.width() > gl_->maxRenderbufferSize || pixels.height() > gl_->maxRenderbufferSize) return false;
    if (t.size_ == pixels && t.multisampleFbo_) return true;
    if (!gl_->makeCurrent()) return false;
    auto* f = gl_->f;
    // The names are made once and kept: a later size only gives the same renderbuffers new
    // storage.
    if (!t.multisampleFbo_) {
        f->glGenFramebuffers(1, &t.multisampleFbo_);
        f->glGenFramebuffers(1, &t.resolveFbo_);
        f->glGenRenderbuffers(1, &t.multisampleColor_);
        f->glGenRenderbuffers(1, &t.resolveColor_);
    }
    f->glBindRenderbuffer(GL_RENDERBUFFER, t.multisampleColor_);
    // Two buffers are needed because glReadPixels can't read a multisampled one: drawing goes to
    // this, and readBack() resolves it into the single-sample one.
    f->glRenderbufferStorageMultisample(GL_RENDERBUFFER, gl_->samples, GL_RGBA8, pixels.width(), pixels.height());
    f->glBindRenderbuffer(GL_RENDERBUFFER, t.resolveColor_);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, pixels.width(), pixels.height());
    f->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, t.multisampleFbo_);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.multisampleColor_);
    const bool msOk = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f->glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFbo_);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.resolveColor_);
    const bool resolveOk = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!msOk || !resolveOk) {
        // Forgets the size, so the next call with the same pixels tries again instead of taking
        // the early return above.
        t.size_ = {};
        return false;
    }
    t.size_ = pixels;
    t.image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    t.image_.setColorSpace(QColorSpace::SRgb);
    t.image_.fill(Qt::black);
    return !t.image_.isNull();
}

// Draws one frame into the multisampled buffer; target.image_ doesn't change until readBack(). A
// null `texture` means the renderer's own picture, and with neither the frame stays black.
void FlagRenderer::encode(ClothTarget& target, const Uniforms& uniforms, const ClothTexture* texture) {
    if (!target.multisampleFbo_ || !gl_->makeCurrent()) return;
    auto* f = gl_->f;
    f->glBindFramebuffer(GL_FRAMEBUFFER, target.multisampleFbo_);
    f->glViewport(0, 0, target.size_.width(), target.size_.height());
    // The cloth is one opaque sheet drawn in index order. Culling is off so that parts folded over
    // by the waves still draw.
    f->glDisable(GL_DEPTH_TEST);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_CULL_FACE);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    const ClothTexture* picture = texture ? texture : texture_.get();
    if (picture) {
        f->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
        // Replaces the whole block, so no value carries over from the frame before, even when
        // several targets share this renderer.
        f->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(Uniforms), &uniforms);
        f->glBindBuffer(GL_UNIFORM_BUFFER, 0);
        f->glBindBufferBase(GL_UNIFORM_BUFFER, uniformBinding, uniformBuffer_);
        f->glUseProgram(program_);
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_2D, picture->id_);
        // Stays in force for unit 0 until unbound, whatever texture is there, so it is cleared
        // again after the draw.
        f->glBindSampler(0, sampler_);
        f->glBindVertexArray(vao_);
        f->glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_INT, nullptr);
        f->glBindVertexArray(0);
        f->glBindSampler(0, 0);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glUseProgram(0);
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies the frame drawn by encode() into target.image_, top row first. It has to wait for the GPU
// to finish drawing, so the cost of a frame shows up here.
void FlagRenderer::readBack(ClothTarget& t) {
    if (!t.multisampleFbo_ || t.image_.isNull() || !gl_->makeCurrent()) return;
    auto* f = gl_->f;
    const int w = t.size_.width(), h = t.size_.height();
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, t.multisampleFbo_);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolveFbo_);
    // This blit averages the samples. A multisample resolve needs source and destination
    // rectangles of the same size, which resize() ensures by giving both buffers the same
    // dimensions.
    f->glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Reading must switch to the resolved buffer; the multisampled one would make glReadPixels
    // fail.
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, t.resolveFbo_);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_PACK_ROW_LENGTH, GLint(t.image_.bytesPerLine() / 4));
    // B, G, R, A bytes are how ARGB32 lies in little-endian memory. The shader and the clear both
    // write alpha 1, so the pixels are valid as premultiplied without conversion.
    f->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, t.image_.bits());
    f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows start at the bottom: swap them in place.
    const qsizetype stride = t.image_.bytesPerLine();
    uchar* bits = t.image_.bits();
    // With 5 rows this swaps 0 with 4 and 1 with 3 and leaves row 2; a single row is left alone.
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bits + top * stride, bits + top * stride + stride, bits + bottom * stride);
}

// Renders one still through a target, and for a given image a texture, that last only for this
// call. A null `image` uses the renderer's current picture. The result is a null image when the
// size is unusable or the target can't be made.
QImage FlagRenderer::renderImage(QSizeF pixels, double time, Style style, const QImage* image,
                                 std::array<float, 4> tint) {
    // NaN would pass both range tests below, since its comparisons are false, and turning it into
    // an int is undefined.
    if (!std::isfinite(pixels.width()) || !std::isfinite(pixels.height())) return {};
    if (pixels.width() < 1 || pixels.height() < 1) return {};
    if (pixels.width() > gl_->maxRenderbufferSize || pixels.height() > gl_->maxRenderbufferSize) return {};
    // Fractions are dropped, so 300.7 gives 300 pixels, while the view aspect below is worked out
    // from the unrounded size.
    const QSize size(int(pixels.width()), int(pixels.height()));
    auto target = makeTarget(size);
    if (!target) return {};
    std::shared_ptr<ClothTexture> texture;
    float aspect = imageAspect_;
    // A picture of its own brings its own aspect, so the cloth takes that shape rather than the
    // shape of the renderer's current picture.
    if (image && !image->isNull()) {
        texture = makeTexture(*image);
        aspect = clothAspect(image->width(), image->height());
    }
    const float viewAspect = clothAspect(pixels.width(), pixels.height());
    encode(*target, clothUniforms(time, aspect, viewAspect, style.wind, tint), texture.get());
    readBack(*target);
    return target->image_;
}

} // namespace qf
