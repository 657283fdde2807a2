// revu-transitions: the transition effects for authors to look at: their
// list, a contact sheet of all of them, and the frames of one.

#include "base/Version.h"
#include "players/transitions/PicShow.h"
#include "players/transitions/TransitionNames.h"
#include "players/transitions/TransitionRenderer.h"
#include "tools/revu-transitions/GifWriter.h"

#include <CLI/CLI.hpp>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <iostream>

using namespace revu;

namespace {

// Two pictures that tell apart at a glance: warm rings, cool stripes.
QImage DemoPicture(QSize size, bool second)
{
    // Fills the picture with a diagonal gradient, then draws stripes or rings over it, then a
    // large letter.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, second ? QColor(20, 60, 140) : QColor(250, 170, 60));
    g.setColorAt(1, second ? QColor(30, 160, 150) : QColor(190, 40, 60));
    p.fillRect(image.rect(), g);
    if (second) {
        p.setPen(QPen(QColor(255, 255, 255, 150), size.height() / 25.0));
        // Starting at minus the height lets the up-right diagonals cover the left edge as well.
        for (int x = -size.height(); x < size.width(); x += size.height() / 4)
            p.drawLine(x, size.height(), x + size.height(), 0);
    } else {
        p.setPen(QPen(QColor(255, 255, 230, 180), size.height() / 30.0));
        p.setBrush(Qt::NoBrush);
        // Rings centred at 30 % across and 60 % down grow by a sixth of the height until they pass
        // the width.
        for (int r = size.height() / 10; r < size.width(); r += size.height() / 6)
            p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.6), r, r);
    }
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(size.height() / 4);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, second ? "B" : "A");
    return image;
}

// An empty file name gives the demo picture; otherwise a load failure throws with the loader's
// text, caught in main.
QImage Picture(const std::string& file, QSize size, bool second)
{
    if (file.empty())
        return DemoPicture(size, second);
    QString error;
    const QImage image = LoadPictureFile(QString::fromStdString(file), &error);
    if (image.isNull())
        throw std::runtime_error(error.toStdString());
    // Scaled ignoring aspect, so both pictures match the requested frame size exactly.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

int WriteSheet(const std::string& out, const QImage& from, const QImage& to, int first, int last)
{
    const int cellW = from.width(), cellH = from.height();
    const int gap = 6, label = 18, perRow = 3;
    // Each block is a label row over three cells at 25, 50 and 75 %, with gap between cells and
    // 2*gap around blocks; 240×150 cells give a block 732 wide and 168 high.
    const int blockW = 3 * cellW + 2 * gap, blockH = cellH + label;
    const int count = last - first + 1;
    // Rounded up, so a count of 10 needs 4 rows of 3.
    const int rows = (count + perRow - 1) / perRow;
    QImage sheet(perRow * blockW + (perRow + 1) * 2 * gap, rows * (blockH + 2 * gap) + 2 * gap, QImage::Format_RGB32);
    sheet.fill(QColor(32, 32, 36));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(230, 230, 230));
    for (int style = first; style <= last; ++style) {
        const int i = style - first;
        const int x0 = 2 * gap + (i % perRow) * (blockW + 2 * gap);
        const int y0 = 2 * gap + (i / perRow) * (blockH + 2 * gap);
        p.drawText(QRect(x0, y0, blockW, label), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1  %2").arg(style).arg(TransitionName(style)));
        for (int k = 0; k < 3; ++k)
            p.drawImage(x0 + k * (cellW + gap), y0 + label,
                        RenderTransitionFrame(style, 25 * (k + 1), from, to, static_cast<uint32_t>(style)));
    }
    // The painter is ended before the image is saved.
    p.end();
    if (!sheet.save(QString::fromStdString(out))) {
        std::cerr << "revu-transitions: cannot write " << out << "\n";
        return 1;
    }
    std::cout << "Wrote " << out << " (" << count << " effects at 25, 50 and 75 %).\n";
    return 0;
}

int WriteAnimation(int style, const std::string& out, const QImage& from, const QImage& to)
{
    std::vector<QImage> frames;
    // kSteps + 1 frames cover 0 to 100 % in integer percent; were kSteps 8, step 3 would give 300
    // / 8 = 37.
    for (int step = 0; step <= TPicShow::kSteps; ++step)
        frames.push_back(RenderTransitionFrame(style, step * 100 / TPicShow::kSteps, from, to, 1));
    const QString target = QString::fromStdString(out);
    // The target's extension picks the output: .gif writes one animation, and anything else is
    // treated as a folder of PNG frames.
    if (target.endsWith(".gif", Qt::CaseInsensitive)) {
        // Hold the first and last pictures a moment so the loop reads well.
        std::vector<QImage> held(6, frames.front());
        held.insert(held.end(), frames.begin(), frames.end());
        held.insert(held.end(), 12, frames.back());
        QString error;
        if (!WriteAnimatedGif(target, held, TPicShow::kStepMs, &error)) {
            std::cerr << "revu-transitions: " << error.toStdString() << "\n";
            return 1;
        }
    } else {
        if (!QDir().mkpath(target)) {
            std::cerr << "revu-transitions: cannot create the folder " << out << "\n";
            return 1;
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            // Names are zero-padded to two digits (frame-00.png, frame-01.png …), so they sort in
            // order up to 100 frames.
            const QString name = QString("%1/frame-%2.png").arg(target).arg(i, 2, 10, QChar('0'));
            if (!frames[i].save(name)) {
                std::cerr << "revu-transitions: cannot write " << name.toStdString() << "\n";
                return 1;
            }
        }
    }
    std::cout << "Wrote " << frames.size() << " frames of " << style << " " << TransitionName(style) << " to " << out
              << ".\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App cli{"revu-transitions: look at the 172 transition effects of the Classic player"};
    cli.set_version_flag("--version", std::string("revu-transitions ") + kRevuVersion, "Print the version and exit");
    bool list = false;
    std::string sheet, from, to, animateOut;
    int animate = -1;
    int width = 240, height = 150;
    // Defaults to every style; the '-' delimiter reads "--styles 5-9" into the pair.
    std::pair<int, int> range{1, kTransitionStyleCount};
    cli.add_flag("--list", list, "Print the number and name of every effect");
    cli.add_option("--sheet", sheet, "Write a contact sheet of every effect at 25, 50 and 75 % (PNG)");
    auto* anim = cli.add_option("--animate", animate, "Write the frames of effect N")->check(CLI::Range(0, kTransitionStyleCount));
    // Positional argument, used only with --animate.
    cli.add_option("out", animateOut, "With --animate: OUT.gif, or a folder for PNG frames");
    cli.add_option("--styles", range, "With --sheet: only the effects FIRST to LAST")
        ->delimiter('-')
        ->check(CLI::Range(1, kTransitionStyleCount));
    cli.add_option("--from", from, "Picture the effects start from (BMP, JPEG or PNG)");
    cli.add_option("--to", to, "Picture the effects bring in");
    cli.add_option("--width", width, "Frame width in pixels")->check(CLI::Range(16, 4096));
    cli.add_option("--height", height, "Frame height in pixels")->check(CLI::Range(16, 4096));
    // Returns from main on a parse error, --help or --version.
    CLI11_PARSE(cli, argc, argv);

    // Pictures only: no window, so no display is needed. Made after the
    // command line, so that --help and --version say nothing else.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any QPainter, QFont or image drawing below.
    QGuiApplication app(argc, argv);

    // With no action requested, usage goes to standard error and the status is 2.
    if (!list && sheet.empty() && anim->count() == 0) {
        std::cerr << cli.help();
        return 2;
    }
    try {
        // The list is printed before any picture is loaded, so it appears even if --from or --to
        // then fails.
        if (list)
            for (int style = 1; style <= kTransitionStyleCount; ++style)
                std::printf("%3d  %s\n", style, TransitionName(style));
        const QSize size(width, height);
        const QImage a = Picture(from, size, false), b = Picture(to, size, true);
        // A reversed range stops with status 2 before any output file is written.
        if (range.first > range.second) {
            std::cerr << "revu-transitions: --styles wants FIRST-LAST with FIRST not above LAST\n";
            return 2;
        }
        // The sheet and the animation can both be asked for in one run; the sheet is written
        // first, and its failure ends the run.
        if (!sheet.empty() && WriteSheet(sheet, a, b, range.first, range.second) != 0)
            return 1;
        if (anim->count() > 0) {
            if (animateOut.empty()) {
                std::cerr << "revu-transitions: --animate needs OUT.gif or a folder\n";
                return 2;
            }
            return WriteAnimation(animate, animateOut, a, b);
        }
    } catch (const std::exception& e) {
        std::cerr << "revu-transitions: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
