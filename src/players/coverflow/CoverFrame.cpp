#include "players/coverflow/CoverFrame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace revu {

namespace {

// Ticks through the event loop: waits 15 ms before each tick and measures the
// time since the previous one with a monotonic clock.
class TCadencer : public QObject, public TAnimationClock {
public:
    TCadencer()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    }
    void Start() override
    {
        if (running_)
            return;
        running_ = true;
        elapsed_.start(); // stopped time does not count
        timer_.start(kWaitMs);
    }
    void Stop() override
    {
        running_ = false;
        timer_.stop();
    }
    bool Running() const override { return running_; }

private:
    static constexpr int kWaitMs = 15;
    void Tick()
    {
        const double seconds = static_cast<double>(elapsed_.nsecsElapsed()) / 1e9;
        elapsed_.restart();
        if (OnProgress)
            OnProgress(seconds);
        if (running_)
            timer_.start(kWaitMs);
    }
    QTimer timer_;
    QElapsedTimer elapsed_;
    bool running_ = false;
};

QSurfaceFormat WantedFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8); // the floor mirror limits its reflection by stencil
    return format;
}

const char* const kVertexShader = R"(
attribute vec3 aPos;
attribute vec2 aUv;
uniform mat4 uMvp;
uniform mat4 uModel;
varying vec2 vUv;
varying float vWorldY;
void main()
{
    vUv = aUv;
    vWorldY = (uModel * vec4(aPos, 1.0)).y;
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// Decal: the picture's own colours at full brightness, the material's
// opacity. A page's border fades out over one screen pixel, so that turned
// pages have smooth edges without multisampling; not its foot where it
// stands on the floor: faded there, it and its reflection's faded top left a
// seam between them. Three variants: a page, a page cut at the floor (only a
// reflection that reaches above it needs the discard, which keeps a software
// renderer from testing depth early), and a plain colour.
const char* const kFragmentShader = R"(
uniform sampler2D uTexture;
uniform vec4 uColour;
uniform float uAlpha;
uniform float uShade;
uniform float uClipY;
uniform float uFoot;
varying vec2 vUv;
varying float vWorldY;
void main()
{
#ifdef CLIP
    if (vWorldY < uClipY)
        discard;
#endif
#ifdef TEXTURED
    vec2 edge = min(vUv, vec2(1.0, 1.0 + uFoot) - vUv) / max(fwidth(vUv), vec2(1e-6));
    float cover = clamp(min(edge.x, edge.y), 0.0, 1.0);
    gl_FragColor = vec4(texture2D(uTexture, vUv).rgb * uShade, uAlpha * cover);
#else
    gl_FragColor = uColour;
#endif
}
)";

// A unit quad facing +Z as a strip: top left, top right, bottom left, bottom
// right; texture row 0 (the picture's top) at the top.
const GLfloat kQuad[] = {-0.5f, 0.5f,  0.0f, 0.0f, 0.0f, 0.5f, 0.5f,  0.0f, 1.0f, 0.0f,
                         -0.5f, -0.5f, 0.0f, 0.0f, 1.0f, 0.5f, -0.5f, 0.0f, 1.0f, 1.0f};

QMatrix4x4 PlaneMatrix(const TPlane& plane)
{
    QMatrix4x4 m;
    m.translate(plane.X, plane.Y, plane.Z);
    m.rotate(plane.TurnAngle(), 0, 1, 0);
    m.rotate(-plane.PitchAngle(), 1, 0, 0);
    m.scale(plane.Width, plane.Height, 1);
    return m;
}

QMatrix4x4 FloorMatrix()
{
    QMatrix4x4 m;
    m.translate(0, kFloorY, kFloorCentreZ);
    m.rotate(-90, 1, 0, 0); // front toward +Y
    m.scale(kFloorSize, kFloorSize, 1);
    return m;
}

// The scene seen through the camera, in clip space.
QMatrix4x4 ViewProjection(const TCoverScene& scene)
{
    const float w = static_cast<float>(std::max(1, scene.SurfaceWidth()));
    const float h = static_cast<float>(std::max(1, scene.SurfaceHeight()));
    const float k = static_cast<float>(scene.PixelsPerUnit());
    const float n = static_cast<float>(scene.NearPlane());
    const float f = static_cast<float>(scene.FarPlane());
    // The lens shifted, the camera not turned: it stays above the floor.
    const float shift = 2 * k / h * scene.CentreY();
    QMatrix4x4 projection(2 * k / w, 0, 0, 0,                             //
                          0, 2 * k / h, shift, 0,                         //
                          0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), //
                          0, 0, -1, 0);
    QMatrix4x4 view;
    view.translate(0, 0, -kCameraZ);
    return projection * view;
}

// False only when the quad lies wholly outside one side of the view.
bool MayBeVisible(const QMatrix4x4& mvp)
{
    const QVector4D corners[4] = {mvp.map(QVector4D(-0.5f, 0.5f, 0, 1)), mvp.map(QVector4D(0.5f, 0.5f, 0, 1)),
                                  mvp.map(QVector4D(-0.5f, -0.5f, 0, 1)), mvp.map(QVector4D(0.5f, -0.5f, 0, 1))};
    auto allOutside = [&](auto outside) { return std::all_of(std::begin(corners), std::end(corners), outside); };
    return !(allOutside([](const QVector4D& c) { return c.x() < -c.w(); }) ||
             allOutside([](const QVector4D& c) { return c.x() > c.w(); }) ||
             allOutside([](const QVector4D& c) { return c.y() < -c.w(); }) ||
             allOutside([](const QVector4D& c) { return c.y() > c.w(); }));
}

// Whether a page stands with its lower edge on the floor line.
bool OnFloor(const TPlane& plane)
{
    return std::fabs(plane.Y - plane.Height / 2 - kFloorY) < 1e-4f;
}

double CameraDistance(const QVector3D& centre)
{
    return static_cast<double>((centre - QVector3D(0, 0, kCameraZ)).length());
}

// What of a page's light its reflection shows (the floor is black at 0.6).
constexpr float kReflectionLight = 0.4f;

// The scene mirrored in the floor plane.
QMatrix4x4 MirrorMatrix()
{
    QMatrix4x4 reflect;
    reflect.translate(0, kFloorY, 0);
    reflect.scale(1, -1, 1);
    reflect.translate(0, -kFloorY, 0);
    return reflect;
}

struct TPageToDraw {
    const TPlane* Plane;
    QMatrix4x4 Model;
};

// The pages that may reach the screen, farthest first, as both surfaces draw them.
std::vector<TPageToDraw> PagesFarToNear(const TCoverScene& scene, const QMatrix4x4& viewProjection,
                                        const QMatrix4x4& reflect)
{
    std::vector<std::pair<double, TPageToDraw>> items;
    items.reserve(static_cast<size_t>(scene.PageCount()));
    for (int i = 0; i < scene.PageCount(); ++i) {
        const TPlane* plane = scene.Pages[i].Plane;
        const QMatrix4x4 model = PlaneMatrix(*plane);
        if (MayBeVisible(viewProjection * reflect * model))
            items.push_back({CameraDistance(reflect.map(QVector3D(plane->X, plane->Y, plane->Z))), {plane, model}});
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TPageToDraw> pages;
    pages.reserve(items.size());
    for (auto& item : items)
        pages.push_back(item.second);
    return pages;
}

} // namespace

// The drawing surface where no OpenGL can be had: the same scene painted in
// software, each page a picture mapped onto its quad in perspective, the
// mirror and the see-through pages included. Slower, so the flow moves at a
// lower frame rate, but it shows the pictures and picks as the other does.
class TSoftwareFlow : public QWidget {
public:
    TSoftwareFlow(TCoverScene& scene, QWidget* parent) : QWidget(parent), scene_(scene)
    {
        setMouseTracking(true);
        setObjectName("ViewerFlow");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void SetTexture(const TPlane* plane, QImage texture) { textures_[plane] = std::move(texture); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        const QMatrix4x4 viewProjection = ViewProjection(scene_);
        if (scene_.MirrorActive()) {
            // First the floor: the mirrored scene on it, then the floor at 60 %
            // black over that. The pages, standing on it, come after and hide
            // what lies behind them, as the depth test does.
            QPainterPath floor;
            floor.addPolygon(Projected(viewProjection * FloorMatrix()));
            painter.save();
            painter.setClipPath(floor);
            DrawPages(painter, viewProjection, MirrorMatrix());
            painter.restore();
            painter.fillPath(floor, QColor(0, 0, 0, static_cast<int>(std::lround((1 - kReflectionLight) * 255))));
        }
        DrawPages(painter, viewProjection, QMatrix4x4());
    }

private:
    // The unit quad on the surface, in its logical pixels, cut where it passes
    // behind the camera (the floor does): four corners for a page in view.
    QPolygonF Projected(const QMatrix4x4& mvp) const
    {
        constexpr float kNear = 1e-4f;
        std::vector<QVector4D> clip;
        for (const QVector4D corner : {QVector4D(-0.5f, 0.5f, 0, 1), QVector4D(0.5f, 0.5f, 0, 1),
                                       QVector4D(0.5f, -0.5f, 0, 1), QVector4D(-0.5f, -0.5f, 0, 1)})
            clip.push_back(mvp.map(corner));
        QPolygonF polygon;
        for (size_t i = 0; i < clip.size(); ++i) {
            const QVector4D& a = clip[i];
            const QVector4D& b = clip[(i + 1) % clip.size()];
            if (a.w() > kNear)
                polygon << QPointF((a.x() / a.w() + 1) / 2 * width(), (1 - a.y() / a.w()) / 2 * height());
            if ((a.w() > kNear) != (b.w() > kNear)) {
                const float t = (kNear - a.w()) / (b.w() - a.w());
                const QVector4D c = a + (b - a) * t;
                polygon << QPointF((c.x() / c.w() + 1) / 2 * width(), (1 - c.y() / c.w()) / 2 * height());
            }
        }
        return polygon;
    }

    void DrawPages(QPainter& painter, const QMatrix4x4& viewProjection, const QMatrix4x4& reflect)
    {
        for (const TPageToDraw& page : PagesFarToNear(scene_, viewProjection, reflect)) {
            const auto texture = textures_.find(page.Plane);
            if (texture == textures_.end() || texture->second.isNull())
                continue;
            const QPolygonF quad = Projected(viewProjection * reflect * page.Model);
            if (quad.size() != 4)
                continue;
            const QImage& image = texture->second;
            // Corner to corner, in the order Projected gives them.
            const QPolygonF source = {QPointF(0, 0), QPointF(image.width(), 0), QPointF(image.width(), image.height()),
                                      QPointF(0, image.height())};
            QTransform mapping;
            if (!QTransform::quadToQuad(source, quad, mapping))
                continue;
            painter.save();
            painter.setOpacity(page.Plane->Blend ? page.Plane->Alpha : 1.0);
            painter.setTransform(mapping);
            painter.drawImage(0, 0, image);
            painter.restore();
        }
    }

    TCoverScene& scene_;
    std::unordered_map<const TPlane*, QImage> textures_;
};

// The OpenGL drawing surface.
class TViewerFlow : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    TViewerFlow(TCoverScene& scene, QWidget* parent) : QOpenGLWidget(parent), scene_(scene)
    {
        setFormat(WantedFormat());
        setMouseTracking(true);
        setObjectName("ViewerFlow");
    }

    ~TViewerFlow() override
    {
        if (!isValid())
            return;
        makeCurrent();
        for (auto& [plane, texture] : textures_) {
            glDeleteTextures(1, &texture.Small);
            glDeleteTextures(1, &texture.Large);
        }
        for (TProgram& program : programs_)
            program.Program.reset();
        if (quadBuffer_ != 0)
            glDeleteBuffers(1, &quadBuffer_);
        doneCurrent();
    }

    // Takes the plane's small texture, or a larger one shown over it;
    // uploaded at once when the surface can be.
    void SetTexture(const TPlane* plane, QImage texture, bool small)
    {
        if (isValid()) {
            makeCurrent();
            Upload(plane, texture, small);
            doneCurrent();
        } else {
            pending_.push_back({plane, std::move(texture), small});
        }
    }

    // Frees the plane's larger texture: its small one shows again.
    void ShowSmall(const TPlane* plane)
    {
        std::erase_if(pending_, [plane](const TPending& p) { return p.Plane == plane && !p.Small; });
        auto found = textures_.find(plane);
        if (found == textures_.end() || found->second.Large == 0 || !isValid())
            return;
        makeCurrent();
        glDeleteTextures(1, &found->second.Large);
        found->second.Large = 0;
        doneCurrent();
    }

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        const char* const defines[] = {"#define TEXTURED\n", "#define TEXTURED\n#define CLIP\n", ""};
        for (size_t i = 0; i < std::size(programs_); ++i)
            if (!Build(programs_[i], defines[i])) {
                // Said once, not swallowed; the view then stays black.
                for (TProgram& program : programs_)
                    program.Program.reset();
                break;
            }
        glGenBuffers(1, &quadBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (const TPending& p : pending_)
            Upload(p.Plane, p.Image, p.Small);
        pending_.clear();
        pending_.shrink_to_fit();
    }

    void paintGL() override
    {
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glDepthMask(GL_TRUE); // clears obey the write masks
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (!programs_[kPage].Program)
            return;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat),
                              reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
        glActiveTexture(GL_TEXTURE0);

        const QMatrix4x4 viewProjection = ViewProjection(scene_);
        glDepthRangef(0.0f, 0.5f); // the reflection gets the far half
        DrawPages(viewProjection, QMatrix4x4(), false);

        if (scene_.MirrorActive()) {
            const QMatrix4x4 floor = FloorMatrix();
            // 1. The floor's visible pixels: stencil 1. The floor is as black
            // as the background, so no colour is written.
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GL_ALWAYS, 1, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glDepthMask(GL_FALSE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glDisable(GL_BLEND);
            DrawPlain(viewProjection * floor, QVector4D(0, 0, 0, 1));
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // 2. The scene mirrored in the floor plane, only there, and only
            // what stands above the floor, at 40 % of its light: the floor
            // lies black at 0.6 over it. Folded into the pages' colour, that
            // costs no second pass over the floor (black stays black).
            // A page's foot and its reflection's top share the floor line, where
            // the floor passes the depth test too: behind every page in depth,
            // the reflection never draws over the page's last row.
            glStencilFunc(GL_EQUAL, 1, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            glDepthMask(GL_TRUE);
            glDepthRangef(0.5f, 1.0f);
            DrawPages(viewProjection, MirrorMatrix(), true);
            glDisable(GL_STENCIL_TEST);
        }
        glDepthRangef(0.0f, 1.0f);
        glDisable(GL_BLEND);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
    }

private:
    void Upload(const TPlane* plane, const QImage& image, bool small)
    {
        GLuint& texture = small ? textures_[plane].Small : textures_[plane].Large;
        if (texture == 0)
            glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // No mipmaps: on a software renderer they cost more per pixel than
        // the far pages' small textures save.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.constBits());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // A shader program with the places of its uniforms, looked up once.
    struct TProgram {
        std::unique_ptr<QOpenGLShaderProgram> Program;
        int Mvp = -1, Model = -1, Alpha = -1, Shade = -1, Colour = -1, Foot = -1;
    };
    enum { kPage, kClippedPage, kPlain };

    bool Build(TProgram& program, const char* defines)
    {
        program.Program = std::make_unique<QOpenGLShaderProgram>();
        QOpenGLShaderProgram& p = *program.Program;
        p.bindAttributeLocation("aPos", 0);
        p.bindAttributeLocation("aUv", 1);
        if (!p.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
            !p.addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray(defines) + kFragmentShader) || !p.link()) {
            qWarning("Cover-flow shaders: %s", qPrintable(p.log()));
            return false;
        }
        program.Mvp = p.uniformLocation("uMvp");
        program.Model = p.uniformLocation("uModel");
        program.Alpha = p.uniformLocation("uAlpha");
        program.Shade = p.uniformLocation("uShade");
        program.Colour = p.uniformLocation("uColour");
        program.Foot = p.uniformLocation("uFoot");
        p.bind();
        p.setUniformValue("uTexture", 0);
        p.setUniformValue("uClipY", kFloorY);
        return true;
    }

    void DrawPlain(const QMatrix4x4& mvp, const QVector4D& colour)
    {
        TProgram& plain = programs_[kPlain];
        plain.Program->bind();
        plain.Program->setUniformValue(plain.Mvp, mvp);
        plain.Program->setUniformValue(plain.Colour, colour);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // The pages, farthest first, blended for their soft edges; reflected
    // ones cut at the floor where they reach above it.
    void DrawPages(const QMatrix4x4& viewProjection, const QMatrix4x4& reflect, bool reflected)
    {
        const bool onFloor = scene_.MirrorActive();
        glEnable(GL_BLEND);
        const TProgram* bound = nullptr;
        for (const TPageToDraw& item : PagesFarToNear(scene_, viewProjection, reflect)) {
            const auto found = textures_.find(item.Plane);
            if (found == textures_.end())
                continue;
            const GLuint texture = found->second.Large != 0 ? found->second.Large : found->second.Small;
            if (texture == 0)
                continue;
            const bool cut = reflected && item.Plane->Y - item.Plane->Height / 2 < kFloorY - 1e-4f;
            const TProgram& program = programs_[cut ? kClippedPage : kPage];
            if (&program != bound) {
                program.Program->bind();
                bound = &program;
            }
            program.Program->setUniformValue(program.Alpha, item.Plane->Blend ? item.Plane->Alpha : 1.0f);
            program.Program->setUniformValue(program.Shade, reflected ? kReflectionLight : 1.0f);
            program.Program->setUniformValue(program.Foot, onFloor && OnFloor(*item.Plane) ? 1.0f : 0.0f);
            program.Program->setUniformValue(program.Model, item.Model);
            program.Program->setUniformValue(program.Mvp, viewProjection * reflect * item.Model);
            glBindTexture(GL_TEXTURE_2D, texture);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    TCoverScene& scene_;
    TProgram programs_[3];
    GLuint quadBuffer_ = 0;
    // Every page keeps its small texture here, so that falling back to it
    // costs no upload and no second copy in the process's memory.
    struct TTextures {
        GLuint Small = 0, Large = 0;
    };
    std::unordered_map<const TPlane*, TTextures> textures_;
    struct TPending {
        const TPlane* Plane;
        QImage Image;
        bool Small;
    };
    std::vector<TPending> pending_;
};

bool TFrameCoverFlow::preferSoftware_ = false;

void TFrameCoverFlow::PreferSoftware(bool on)
{
    preferSoftware_ = on;
}

bool TFrameCoverFlow::OpenGLAvailable()
{
    // The offscreen and minimal platforms draw no OpenGL widget: asking them
    // for one brings the process down instead of failing.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return false;
    QOpenGLContext context;
    context.setFormat(WantedFormat());
    return context.create();
}

namespace {

// The painter in software takes any size; this keeps one picture's memory sane.
constexpr int kSoftwareMaxTextureSize = 4096;

// GL_MAX_TEXTURE_SIZE of the contexts this process gets, asked once.
int OpenGLMaxTextureSize()
{
    static const int size = [] {
        QOpenGLContext context;
        context.setFormat(WantedFormat());
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        GLint max = 0;
        if (context.create() && context.makeCurrent(&surface)) {
            context.functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
            context.doneCurrent();
        }
        // Every OpenGL gives at least this much.
        return std::max<int>(max, kDefaultMaxTextureSize);
    }();
    return size;
}

} // namespace

TFrameCoverFlow::TFrameCoverFlow(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!preferSoftware_ && OpenGLAvailable()) {
        viewer_ = new TViewerFlow(scene_, this);
        surface_ = viewer_;
        deviceMaxTexture_ = OpenGLMaxTextureSize();
    } else {
        software_ = new TSoftwareFlow(scene_, this);
        surface_ = software_;
        deviceMaxTexture_ = kSoftwareMaxTextureSize;
    }
    layout->addWidget(surface_);
    surface_->installEventFilter(this);
    // A drawing surface squeezed to nothing loses its frame buffer, and the
    // view stayed black once it had room again: it never goes below a pixel.
    surface_->setMinimumSize(1, 1);

    scene_.Owner = this;
    scene_.Repaint = [this](bool immediately) {
        if (immediately)
            surface_->repaint();
        else
            surface_->update();
    };
    scene_.PageIndexChanged = [this] {
        flying_ = moving_;
        moving_ = true;
        FollowTextures();
    };
    scene_.Settled = [this] {
        moving_ = flying_ = false;
        FollowTextures();
    };
    // The pages move with or without a display: picking needs them in place.
    scene_.SetClock(std::make_unique<TCadencer>());
    FollowScreen();
}

TFrameCoverFlow::~TFrameCoverFlow()
{
    // The surface goes before the scene it draws.
    scene_.Repaint = nullptr;
    scene_.PageIndexChanged = nullptr;
    scene_.Settled = nullptr;
    delete surface_;
}

QImage TFrameCoverFlow::TextureImage(const QImage& picture, int side)
{
    QImage texture = picture.width() == side && picture.height() == side
                         ? picture
                         : picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Drivers take RGBA bytes far faster than Qt's native BGRA; opaque always.
    return texture.convertToFormat(QImage::Format_RGBX8888);
}

TPage3d* TFrameCoverFlow::AddPicture(const QImage& picture)
{
    if (picture.isNull())
        return nullptr;
    return AddPreparedPicture(picture.size(), picture);
}

TPage3d* TFrameCoverFlow::AddPreparedPicture(QSize pictureSize, QImage texture)
{
    if (texture.isNull())
        return nullptr;
    TPage3d* added = scene_.AddPage(pictureSize.width(), pictureSize.height(), [&](TPage3d& page) {
        const int full = TextureSide(pictureSize.width(), pictureSize.height(), scene_.MaxTextureSize);
        const int small = std::clamp(SmallTextureSize, 1, full);
        const bool ready = texture.format() == QImage::Format_RGBX8888 && texture.width() == texture.height() &&
                           (texture.width() == full || texture.width() == small);
        if (!ready)
            texture = TextureImage(texture, std::max(texture.width(), texture.height()) > small ? full : small);
        TPageTexture entry;
        entry.Picture = pictureSize;
        entry.FullSide = full;
        entry.LargeSide = LargeSideFor(entry);
        entry.SmallSide = small;
        entry.Shown = small;
        entry.Missing = entry.LargeSide == small;
        const int index = page.Index();
        textures_.push_back(std::move(entry));
        QImage smallTexture = texture.width() == small ? texture : TextureImage(texture, small);
        if (software_ != nullptr)
            textures_.back().Small = smallTexture; // the painter holds only what it shows
        ShowTexture(index, std::move(smallTexture), true);
        if (texture.width() > small && texture.width() <= WantedSide(index)) {
            textures_.back().Shown = texture.width();
            ShowTexture(index, std::move(texture), false);
        }
        texture = QImage();
    });
    if (added != nullptr)
        FollowTextures();
    return added;
}

void TFrameCoverFlow::ShowTexture(int page, QImage texture, bool small)
{
    const TPlane* plane = scene_.Pages[page].Plane;
    if (viewer_ != nullptr)
        viewer_->SetTexture(plane, std::move(texture), small);
    else if (software_ != nullptr)
        software_->SetTexture(plane, std::move(texture));
    if (scene_.Repaint)
        scene_.Repaint(false);
}

void TFrameCoverFlow::ShowSmall(int page)
{
    TPageTexture& entry = textures_[static_cast<size_t>(page)];
    entry.Shown = entry.SmallSide;
    if (viewer_ != nullptr)
        viewer_->ShowSmall(scene_.Pages[page].Plane);
    else if (software_ != nullptr)
        software_->SetTexture(scene_.Pages[page].Plane, entry.Small);
    if (scene_.Repaint)
        scene_.Repaint(false);
}

// A larger texture stays a little past its radius, so that stepping back and
// forth over the edge does not load the same picture again and again.
constexpr int kKeepBeyondRadius = 2;
// The large ones only one place: each may be many times a full one.
constexpr int kKeepBeyondLargeRadius = 1;

int TFrameCoverFlow::WantedSide(int page) const
{
    const TPageTexture& entry = textures_[static_cast<size_t>(page)];
    const int distance = std::abs(page - scene_.PageIndex());
    if (distance <= LargeTextureRadius)
        return entry.LargeSide;
    if (distance <= FullTextureRadius)
        return entry.FullSide;
    return entry.SmallSide;
}

int TFrameCoverFlow::KeptSide(int page) const
{
    const TPageTexture& entry = textures_[static_cast<size_t>(page)];
    const int distance = std::abs(page - scene_.PageIndex());
    if (distance <= LargeTextureRadius + kKeepBeyondLargeRadius)
        return entry.LargeSide;
    if (distance <= FullTextureRadius + kKeepBeyondRadius)
        return entry.FullSide;
    return entry.SmallSide;
}

void TFrameCoverFlow::FollowTextures()
{
    const int count = static_cast<int>(textures_.size());
    for (int i = 0; i < count; ++i) {
        TPageTexture& entry = textures_[static_cast<size_t>(i)];
        const int kept = KeptSide(i);
        if (entry.Shown > kept)
            ShowSmall(i);
        if (entry.Asked > kept)
            entry.Asked = 0; // asked again when the flow comes back
    }
    if (!OnTextureWanted || flying_)
        return;
    const int current = scene_.PageIndex();
    // While a move glides, decoding would take the processor from the frames:
    // only a page jumped to that has less than its full size is asked for at
    // once; the rest once the flow rests.
    const int reach = moving_ ? 0 : std::max(FullTextureRadius, LargeTextureRadius);
    if (moving_ && (current < 0 || current >= count || PageTextureSide(current) >= FullTextureSide(current)))
        return;
    for (int distance = 0; distance <= reach; ++distance) {
        for (const int i : {current - distance, current + distance}) {
            if (i < 0 || i >= count)
                continue;
            TPageTexture& entry = textures_[static_cast<size_t>(i)];
            const int wanted = WantedSide(i);
            if (entry.Missing || wanted <= entry.Shown || entry.Asked >= wanted)
                continue;
            entry.Asked = wanted;
            OnTextureWanted(i);
            if (static_cast<int>(textures_.size()) != count)
                return; // the handler changed the view; the next move asks again
        }
    }
}

void TFrameCoverFlow::SetPageTexture(int page, const QImage& texture)
{
    if (page < 0 || page >= static_cast<int>(textures_.size()))
        return;
    TPageTexture& entry = textures_[static_cast<size_t>(page)];
    if (entry.Missing)
        return;
    const int asked = std::exchange(entry.Asked, 0);
    if (texture.isNull()) {
        if (entry.Shown > entry.SmallSide)
            ShowSmall(page);
        entry.Missing = true;
        return;
    }
    // Of the side asked for, else the one the page wants where it stands,
    // unless the flow has moved on and it is not worth its memory now.
    const int target = std::min(asked > 0 ? asked : std::max(entry.FullSide, WantedSide(page)), KeptSide(page));
    // The answer to an earlier, smaller question shows at its own size while
    // the larger one is still to come.
    int side = target;
    while (side > entry.FullSide && side / 2 >= std::max(texture.width(), texture.height()))
        side /= 2;
    if (asked > 0 && side < target)
        entry.Asked = target;
    if (side <= entry.Shown)
        return;
    const bool ready =
        texture.format() == QImage::Format_RGBX8888 && texture.width() == side && texture.height() == side;
    entry.Shown = side;
    ShowTexture(page, ready ? texture : TextureImage(texture, side), false);
}

bool TFrameCoverFlow::TextureWanted(int page) const
{
    return page >= 0 && page < static_cast<int>(textures_.size()) && textures_[static_cast<size_t>(page)].Asked > 0;
}

int TFrameCoverFlow::WantedTextureSide(int page) const
{
    if (page < 0 || page >= static_cast<int>(textures_.size()))
        return 0;
    const TPageTexture& entry = textures_[static_cast<size_t>(page)];
    return entry.Asked > 0 ? entry.Asked : entry.FullSide;
}

int TFrameCoverFlow::PageTextureSide(int page) const
{
    if (page < 0 || page >= static_cast<int>(textures_.size()))
        return 0;
    return textures_[static_cast<size_t>(page)].Shown;
}

int TFrameCoverFlow::FullTextureSide(int page) const
{
    if (page < 0 || page >= static_cast<int>(textures_.size()))
        return 0;
    return textures_[static_cast<size_t>(page)].FullSide;
}

int TFrameCoverFlow::LargeTextureSide(int page) const
{
    if (page < 0 || page >= static_cast<int>(textures_.size()))
        return 0;
    return textures_[static_cast<size_t>(page)].LargeSide;
}

int64_t TFrameCoverFlow::TextureBytes() const
{
    int64_t bytes = 0;
    for (const TPageTexture& entry : textures_) {
        bytes += int64_t{entry.SmallSide} * entry.SmallSide * 4;
        if (entry.Shown > entry.SmallSide)
            bytes += int64_t{entry.Shown} * entry.Shown * 4;
    }
    return bytes;
}

void TFrameCoverFlow::SetScreen(QSize size, qreal devicePixelRatio)
{
    screenSet_ = true;
    screenSize_ = size;
    screenDpr_ = devicePixelRatio;
    FollowScreen();
}

void TFrameCoverFlow::FollowScreen()
{
    if (!screenSet_) {
        // The largest the view can be there: the screen's free area less what
        // of the window is not the view (its bar, its frame).
        const QScreen* screen = this->screen();
        screenSize_ = screen != nullptr ? screen->availableGeometry().size() : QSize();
        if (window()->isVisible())
            screenSize_ -= window()->frameGeometry().size() - surface_->size();
        screenDpr_ = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    }
    bool changed = false;
    for (TPageTexture& entry : textures_) {
        const int large = LargeSideFor(entry);
        changed = changed || large != entry.LargeSide;
        entry.LargeSide = large;
    }
    if (changed)
        FollowTextures();
}

int TFrameCoverFlow::LargeSideFor(const TPageTexture& entry) const
{
    if (std::max(entry.Picture.width(), entry.Picture.height()) <= entry.FullSide)
        return entry.FullSide; // every pixel of the picture is there already
    return std::max(entry.FullSide,
                    ScreenTextureSide(entry.Picture.width(), entry.Picture.height(), screenSize_.width(),
                                      screenSize_.height(), screenDpr_, deviceMaxTexture_));
}

void TFrameCoverFlow::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The window may stand on another screen than the one it was made for, or move to one.
    if (QWindow* shown = window()->windowHandle(); shown != nullptr && shown != followedWindow_) {
        followedWindow_ = shown;
        connect(shown, &QWindow::screenChanged, this, [this] { FollowScreen(); });
    }
    FollowScreen();
}

void TFrameCoverFlow::ViewerFlowMouseDown(QPointF position)
{
    scene_.SetMouse(position.x(), position.y());
}

void TFrameCoverFlow::ViewerFlowMouseMove(QPointF position)
{
    scene_.SetMouse(position.x(), position.y());
    if (scene_.Transparency())
        scene_.SetHoverIndex(scene_.PageAtCursor());
}

void TFrameCoverFlow::ViewerFlowClick()
{
    const int index = scene_.PageAtCursor();
    if (index >= 0)
        scene_.SetPageIndex(index);
}

void TFrameCoverFlow::FrameResize()
{
    scene_.SetSurfaceSize(surface_->width(), surface_->height());
    scene_.UpdateTargetScale();
}

QImage TFrameCoverFlow::GrabFrame()
{
    if (viewer_ != nullptr)
        return viewer_->grabFramebuffer();
    return surface_->grab().toImage();
}

bool TFrameCoverFlow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == surface_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            ViewerFlowMouseDown(mouse->position());
            pressed_ = mouse->button() == Qt::LeftButton;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            ViewerFlowMouseDown(mouse->position());
            const bool click =
                pressed_ && mouse->button() == Qt::LeftButton && surface_->rect().contains(mouse->position().toPoint());
            pressed_ = false;
            if (click) {
                if (OnViewerFlowClick)
                    OnViewerFlowClick();
                else
                    ViewerFlowClick();
            }
            break;
        }
        case QEvent::MouseMove:
            ViewerFlowMouseMove(static_cast<QMouseEvent*>(event)->position());
            break;
        case QEvent::Leave:
            // Nothing is under a pointer that has left the view.
            if (scene_.Transparency())
                scene_.SetHoverIndex(-1);
            break;
        case QEvent::Resize:
            FrameResize();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace revu
