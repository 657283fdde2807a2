// revu-demo: paints the demo show's pictures at build time (sea, mountains,
// forest, aurora, waves, dunes, a city at night, a tablecloth and a title),
// big enough to fill a player's view, and writes the show's manifest beside
// them.
//   revu-demo OUTPUT_FOLDER

#include "app-support/ProgramInfo.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Pixel size of every picture. The painters also use fixed coordinates, such as a horizon at 480,
// which do not scale with it.
constexpr int W = 1280, H = 800;

// Fills only the strip from the top down to horizonY and leaves the rest to the caller; horizonY =
// H fills everything.
void Sky(QPainter& p, QColor top, QColor horizon, double horizonY)
{
    QLinearGradient g(0, 0, 0, horizonY);
    g.setColorAt(0, top);
    g.setColorAt(1, horizon);
    p.fillRect(QRectF(0, 0, W, horizonY), g);
}

// A ridge line across the picture, rough at every scale.
QPainterPath Ridge(std::mt19937& rng, double base, double height, double roughness, double bottom)
{
    // Midpoint displacement on 65 heights. Each pass halves step from 32 to 1 and sets every odd
    // multiple of step to its neighbours' mean plus up to height * roughness * step / 32, so i =
    // 32 moves by up to height * roughness. y[0] and y[64] stay at base. Each call advances the
    // caller's rng, so the order of calls decides each ridge's shape.
    std::uniform_real_distribution<double> jitter(-1, 1);
    std::vector<double> y(65, base);
    for (int step = 32; step >= 1; step /= 2) {
        for (int i = step; i < 65; i += 2 * step)
            y[static_cast<size_t>(i)] =
                (y[static_cast<size_t>(i - step)] + y[static_cast<size_t>(std::min(i + step, 64))]) / 2 +
                jitter(rng) * height * step / 32.0 * roughness;
    }
    // The path is closed down to bottom at both edges, so filling it covers everything from the
    // ridge line to bottom.
    QPainterPath path;
    path.moveTo(0, bottom);
    for (int i = 0; i < 65; ++i)
        path.lineTo(W * i / 64.0, y[static_cast<size_t>(i)]);
    path.lineTo(W, bottom);
    path.closeSubpath();
    return path;
}

void Sea(QPainter& p)
{
    Sky(p, QColor(40, 30, 90), QColor(250, 140, 60), 480);
    QRadialGradient glow(W * 0.6, 470, 260);
    glow.setColorAt(0, QColor(255, 220, 120, 200));
    glow.setColorAt(1, QColor(255, 160, 80, 0));
    p.fillRect(QRectF(0, 0, W, 480), glow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 150));
    p.drawEllipse(QPointF(W * 0.6, 470), 70, 70);
    QLinearGradient sea(0, 480, 0, H);
    sea.setColorAt(0, QColor(120, 60, 90));
    sea.setColorAt(1, QColor(20, 20, 60));
    p.fillRect(QRectF(0, 480, W, H - 480), sea);
    // Each painter seeds its own generator, so every build paints the same picture.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 260; ++i) {
        // pow crowds the glints toward the horizon: u = 0.5 gives 0.33, so y ≈ 485 + 0.33 * 315 =
        // 589.
        const double y = 485 + std::pow(u(rng), 1.6) * (H - 485);
        // The glints spread from 40 pixels either side of the sun at the horizon to 424 at the
        // bottom edge.
        const double spread = 40 + (y - 480) * 1.2;
        const double x = W * 0.6 + (u(rng) - 0.5) * spread * 2;
        // Alpha falls from 200 at the horizon to 0 at the bottom, while glint height grows from 2
        // to 6.
        p.setBrush(QColor(255, 200, 120, static_cast<int>(200 * (1 - (y - 480) / (H - 480)))));
        p.drawRoundedRect(QRectF(x, y, 10 + u(rng) * 40, 2 + (y - 480) / 80), 2, 2);
    }
}

void Mountains(QPainter& p)
{
    Sky(p, QColor(70, 130, 210), QColor(200, 225, 245), H);
    std::mt19937 rng(11);
    const QColor layers[] = {QColor(150, 165, 190), QColor(105, 120, 150), QColor(70, 85, 110), QColor(40, 55, 70)};
    for (int k = 0; k < 4; ++k) {
        // Layers are drawn back to front, each 110 lower, with 40 less relief and darker (k = 0:
        // base 330, height 260; k = 3: 660, 140), so nearer ridges hide farther ones.
        const QPainterPath ridge = Ridge(rng, 330 + k * 110, 260 - k * 40, 1.0, H);
        p.setPen(Qt::NoPen);
        p.setBrush(layers[k]);
        p.drawPath(ridge);
        if (k < 2) {
            // Snow on what stands highest.
            p.save();
            // The clip keeps the snow on the ridge. The white fades to clear by 360 + k * 110, so
            // only peaks above that line whiten; restore drops the clip before the next layer.
            p.setClipPath(ridge);
            QLinearGradient snow(0, 150 + k * 110, 0, 360 + k * 110);
            snow.setColorAt(0, QColor(255, 255, 255, 235));
            snow.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillRect(QRectF(0, 0, W, 360 + k * 110), snow);
            p.restore();
        }
    }
}

void Forest(QPainter& p)
{
    Sky(p, QColor(150, 200, 230), QColor(230, 240, 215), 420);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    // Six rows are drawn back to front, each 90 lower and darker, with the row's ground ridge
    // drawn before its trees.
    for (int row = 0; row < 6; ++row) {
        const double base = 360 + row * 90;
        const int shade = 140 - row * 18;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, shade, 60));
        p.drawPath(Ridge(rng, base + 40, 40, 0.6, H));
        for (int i = 0; i < 26; ++i) {
            const double x = u(rng) * W, h = 90 + row * 30 + u(rng) * 60, w = h * 0.38;
            QPolygonF tree;
            // Tip h above the row's line, feet 20 below it, half-width 0.38 * h; nearer rows get
            // taller trees.
            tree << QPointF(x, base - h) << QPointF(x - w, base + 20) << QPointF(x + w, base + 20);
            p.setBrush(QColor(20 + static_cast<int>(u(rng) * 30), shade - 20 + static_cast<int>(u(rng) * 40), 50));
            p.drawPolygon(tree);
        }
    }
}

void Aurora(QPainter& p)
{
    Sky(p, QColor(5, 10, 30), QColor(20, 40, 70), H);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(0, 1);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor(255, 255, 255, 80 + static_cast<int>(u(rng) * 175)));
        const double r = 0.5 + u(rng) * 1.4;
        p.drawEllipse(QPointF(u(rng) * W, u(rng) * H * 0.8), r, r);
    }
    // Plus adds colour to what lies below, so overlapping curtains and stars brighten rather than
    // cover each other.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int band = 0; band < 5; ++band) {
        const double phase = u(rng) * 6, base = 180 + band * 55;
        // Each band is a run of 3-pixel columns whose lower edge follows two sines. Each column
        // fades from clear 160 pixels above that edge to alpha 70 at the edge.
        for (int x = 0; x < W; x += 3) {
            const double y = base + 60 * std::sin(x / 190.0 + phase) + 25 * std::sin(x / 53.0 + phase * 2);
            QLinearGradient curtain(0, y - 160, 0, y);
            const QColor colour = band % 2 ? QColor(120, 60, 200, 0) : QColor(40, 230, 120, 0);
            QColor strong = colour;
            strong.setAlpha(70);
            curtain.setColorAt(0, colour);
            curtain.setColorAt(1, strong);
            p.fillRect(QRectF(x, y - 160, 3, 160), curtain);
        }
    }
    // Normal blending again, so the foreground ridge covers the sky; its shape depends on every
    // earlier draw from rng.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(QColor(5, 10, 15));
    p.drawPath(Ridge(rng, 700, 60, 0.8, H));
}

void Waves(QPainter& p)
{
    Sky(p, QColor(160, 210, 240), QColor(220, 240, 250), 300);
    // Each wave is 38 lower and lighter than the last and is filled to the bottom, so it covers
    // the lower part of the previous one; each has its own wavelength.
    for (int k = 0; k < 14; ++k) {
        const double base = 280 + k * 38;
        QPainterPath wave;
        wave.moveTo(0, H);
        for (int x = 0; x <= W; x += 8)
            wave.lineTo(x, base + 14 * std::sin(x / (60.0 + k * 9) + k * 1.7) + 6 * std::sin(x / 23.0 + k));
        wave.lineTo(W, H);
        wave.closeSubpath();
        p.setPen(QPen(QColor(235, 250, 255, 160), 2));
        p.setBrush(QColor(20 + k * 4, 90 + k * 6, 150 + k * 5));
        p.drawPath(wave);
    }
}

void Dunes(QPainter& p)
{
    Sky(p, QColor(230, 170, 90), QColor(250, 225, 170), 420);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 245, 210));
    p.drawEllipse(QPointF(W * 0.25, 230), 55, 55);
    std::mt19937 rng(21);
    for (int k = 0; k < 5; ++k) {
        QLinearGradient sand(0, 380 + k * 80, 0, H);
        sand.setColorAt(0, QColor(230 - k * 12, 170 - k * 14, 100 - k * 10));
        sand.setColorAt(1, QColor(160 - k * 12, 100 - k * 10, 60 - k * 6));
        p.setBrush(sand);
        p.drawPath(Ridge(rng, 400 + k * 80, 70, 0.45, H));
    }
}

void City(QPainter& p)
{
    Sky(p, QColor(10, 15, 45), QColor(60, 40, 90), H);
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> u(0, 1);
    for (int layer = 0; layer < 3; ++layer) {
        // x advances by 50 to 110 while buildings are 50 to 130 wide, so neighbours may overlap;
        // starting at -20 lets the first building cross the left edge.
        for (double x = -20; x < W; x += 50 + u(rng) * 60) {
            const double w = 50 + u(rng) * 80, h = 180 + u(rng) * (380 - layer * 80) + layer * 40;
            const QRectF building(x, H - h, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20 + layer * 15, 22 + layer * 15, 40 + layer * 18));
            p.drawRect(building);
            for (double wy = H - h + 12; wy < H - 10; wy += 18)
                for (double wx = x + 8; wx < x + w - 10; wx += 14)
                    if (u(rng) < 0.45) {
                        p.setBrush(QColor(255, 210 + static_cast<int>(u(rng) * 40), 120, 200));
                        p.drawRect(QRectF(wx, wy, 6, 9));
                    }
        }
    }
}

void Tablecloth(QPainter& p)
{
    p.fillRect(QRect(0, 0, W, H), QColor(250, 248, 240));
    // Bands are 40 wide every 80 pixels in both directions; where two cross, their alpha stacks
    // into a darker square. Bands beyond the picture draw nothing.
    for (int i = 0; i < W / 40 + 1; ++i) {
        p.fillRect(QRect(i * 80, 0, 40, H), QColor(200, 30, 40, 110));
        p.fillRect(QRect(0, i * 80, W, 40), QColor(200, 30, 40, 110));
    }
}

void Title(QPainter& p)
{
    QLinearGradient g(0, 0, W, H);
    g.setColorAt(0, QColor(30, 40, 90));
    g.setColorAt(1, QColor(120, 30, 80));
    p.fillRect(QRect(0, 0, W, H), g);
    p.setPen(QColor(255, 255, 255));
    QFont big("DejaVu Sans", 120, QFont::Bold);
    p.setFont(big);
    p.drawText(QRect(0, 200, W, 250), Qt::AlignCenter, "REVU");
    QFont small("DejaVu Sans", 36);
    p.setFont(small);
    p.setPen(QColor(230, 230, 250));
    p.drawText(QRect(0, 460, W, 80), Qt::AlignCenter, "Pictures from near and far");
}

// transition is pasted into the manifest as raw JSON, so it is either a bare number or the quoted
// string "random".
struct TPicture {
    const char* file;
    const char* caption;
    std::function<void(QPainter&)> paint;
    const char* transition;
};

} // namespace

int main(int argc, char** argv)
{
    static const char* const usage = "Usage: revu-demo OUTPUT_FOLDER\n"
                                     "Paints the demo show's pictures and writes them, with the show's\n"
                                     "manifest (show.json), into OUTPUT_FOLDER.\n";
    if (const auto answered = revu::AnswerVersionOrHelp(argc, argv, "revu-demo", usage, std::cout))
        return *answered;
    // An option we do not know is no folder to write into.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "%s", usage);
        if (argc == 2)
            std::fprintf(stderr, "revu-demo: unknown option %s\n", argv[1]);
        return 2;
    }
    // Painting needs a QGuiApplication. The offscreen platform lets it run without a display, and
    // a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    const TPicture pictures[] = {
        {"sea.jpg", "Evening by the sea", Sea, "\"random\""},
        {"mountains.jpg", "First snow on the ridges", Mountains, "116"},
        {"forest.jpg", "Pines down to the valley", Forest, "12"},
        {"aurora.jpg", "Northern lights", Aurora, "\"random\""},
        {"waves.jpg", "Waves", Waves, "169"},
        {"dunes.jpg", "Dunes in the afternoon", Dunes, "158"},
        {"city.jpg", "The city by night", City, "153"},
        {"tablecloth.jpg", "Tablecloth", Tablecloth, "\"random\""},
    };
    // Paints one picture on a fresh RGB32 image and writes it as JPEG at quality 90; new QImage
    // pixels are uninitialised until painted.
    const auto save = [&](const char* file, const std::function<void(QPainter&)>& paint) {
        QImage image(W, H, QImage::Format_RGB32);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        p.end();
        if (!image.save(QString::fromStdString(folder + "/" + file), "JPEG", 90)) {
            std::fprintf(stderr, "revu-demo: cannot write %s/%s\n", folder.c_str(), file);
            // The first failed write ends the program with 1; pictures already written stay in the
            // folder.
            std::exit(1);
        }
    };
    save("title.jpg", Title);
    // Captions and file names go into the JSON unescaped, so none may hold a quote or a backslash.
    std::ofstream manifest(folder + "/show.json");
    manifest << "{\n  \"title\": { \"picture\": \"title.jpg\", \"delay\": 3, \"transition\": 52 },\n"
             << "  \"stretched\": true,\n  \"captions\": true,\n  \"file_names\": true,\n"
             << "  \"cover_flow\": { \"fixed\": false, \"interactive_mirror\": true, "
             << "\"interactive_transparency\": true, \"interactive_horizontal\": true },\n  \"slides\": [\n";
    for (size_t i = 0; i < std::size(pictures); ++i) {
        save(pictures[i].file, pictures[i].paint);
        manifest << "    { \"picture\": \"" << pictures[i].file << "\", \"caption\": \"" << pictures[i].caption
                 << "\", \"stay_time\": 4, \"transition\": " << pictures[i].transition << " }"
                 << (i + 1 < std::size(pictures) ? "," : "") << "\n";
    }
    manifest << "  ]\n}\n";
    // A manifest that failed to open or to be written leaves the stream not good, which gives exit
    // code 1.
    return manifest.good() ? 0 : 1;
}
