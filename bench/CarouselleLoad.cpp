// Carouselle's start with a show: seconds from the window's creation until
// the first cover is in the view and until every cover is, and the resident
// memory then and after a walk through every page; with fullonly, the peer:
// the same walk with no texture larger than the full size (1024).
//   carouselle_load_bench SHOW [walk [fullonly]]
// Holding the Right key over the covers once they are in: the intervals
// between the frames the view hands to the display while the key repeats
// every 30 ms, against the same view redrawing at rest (the renderer alone),
// in one run; then the time from letting go until the current cover is sharp.
// With fill, the window covers its screen's free area.
//   carouselle_load_bench SHOW hold SECONDS [fill]

#include "BenchSupport.h"
#include "players/carouselle/Carouselle1.h"
#include "players/coverflow/CoverFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

using revu::TFrameCoverFlow;

// Mean, 95th percentile and largest interval between successive times, in ms.
void PrintIntervals(const char* what, const std::vector<double>& times)
{
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    if (gaps.empty()) {
        std::printf("%s: no frames\n", what);
        return;
    }
    const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
    std::sort(gaps.begin(), gaps.end());
    const auto late = std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 33.0; });
    std::printf("%s: %zu frames, interval mean %.1f ms, p95 %.1f ms, max %.1f ms, over 33 ms: %td\n", what,
                gaps.size() + 1, mean, gaps[gaps.size() * 95 / 100], gaps.back(), late);
}

bool Sharp(const TFrameCoverFlow& view, int page)
{
    return view.PageTextureSide(page) >= view.LargeTextureSide(page);
}

void Hold(revu::carouselle::TSlideshow1& window, double seconds)
{
    TFrameCoverFlow& view = window.CoverFlow();
    auto* surface = qobject_cast<QOpenGLWidget*>(view.ViewerFlow());
    if (surface == nullptr) {
        std::printf("no OpenGL view\n");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const auto now = [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; };
    const auto waitUntil = [&](auto done, double ms) {
        const double end = now() + ms;
        while (!done() && now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    std::vector<double> frames;
    QObject::connect(surface, &QOpenGLWidget::frameSwapped, surface, [&] { frames.push_back(now()); });

    // At rest and sharp first, as a viewer would start.
    waitUntil([&] { return view.IsAnimationComplete() && Sharp(view, view.PageIndex()); }, 10000);
    // The peer: the same view redrawn as fast as it goes, nothing moving.
    frames.clear();
    const double idleEnd = now() + 2000;
    while (now() < idleEnd) {
        surface->update();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    PrintIntervals("redrawn at rest", frames);

    // Right held: the key repeats every 30 ms, as a desktop's auto-repeat does.
    frames.clear();
    const int from = view.PageIndex();
    QTimer repeat;
    repeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&repeat, &QTimer::timeout, &window, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&window, &key);
    });
    repeat.start(30);
    const double holdStart = now();
    const double holdEnd = now() + seconds * 1000;
    while (now() < holdEnd && view.PageIndex() < view.PageCount() - 1)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    repeat.stop();
    const double released = now();
    PrintIntervals("Right held", frames);
    std::printf("pages passed: %d of %d in %.1f s\n", view.PageIndex() - from, view.PageCount(),
                (released - holdStart) / 1000);
    waitUntil([&] { return view.IsAnimationComplete() && Sharp(view, view.PageIndex()); }, 10000);
    std::printf("let go until the current cover is sharp (%d px): %.0f ms\n", view.PageTextureSide(view.PageIndex()),
                now() - released);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool fill = argc == 5 && std::string(argv[4]) == "fill";
    const bool fullOnly = argc == 4 && mode == "walk" && std::string(argv[3]) == "fullonly";
    if (!(argc == 2 || (argc == 3 && mode == "walk") || fullOnly || (argc == 4 && mode == "hold") ||
          (fill && mode == "hold"))) {
        std::fprintf(stderr, "usage: carouselle_load_bench SHOW [walk [fullonly] | hold SECONDS [fill]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    revu::carouselle::TSlideshow1 window(argv[1]);
    if (fullOnly)
        window.CoverFlow().LargeTextureRadius = -1;
    QTimer first;
    first.setInterval(1);
    QObject::connect(&first, &QTimer::timeout, &app, [&] {
        if (window.CoverFlow().PageCount() == 0)
            return;
        std::printf("first cover seconds: %.3f\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
        first.stop();
    });
    first.start();
    QObject::connect(&window, &revu::carouselle::TSlideshow1::CoversLoaded, &app, [&] {
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        TFrameCoverFlow& view = window.CoverFlow();
        std::printf("covers: %d\nseconds: %.3f\nresident MiB: %.0f\n", view.PageCount(), seconds,
                    static_cast<double>(revu::bench::ResidentKiB()) / 1024);
        std::printf("view %d x %d at %.2f device pixels each; current cover texture %d px\n",
                    view.ViewerFlow()->width(), view.ViewerFlow()->height(), view.ViewerFlow()->devicePixelRatioF(),
                    view.LargeTextureSide(view.PageIndex()));
        if (mode == "hold") {
            Hold(window, std::atof(argv[3]));
            QApplication::quit();
            return;
        }
        if (mode != "walk") {
            QApplication::quit();
            return;
        }
        // Through every page, waiting at each for its sharp texture; the
        // peak is what the viewer's machine must have.
        long peak = revu::bench::ResidentKiB();
        for (int page = 1; page < view.PageCount(); ++page) {
            window.imStatusNextClick();
            QElapsedTimer wait;
            wait.start();
            while (view.PageTextureSide(page) < view.FullTextureSide(page) && wait.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            peak = std::max(peak, revu::bench::ResidentKiB());
        }
        std::printf("walk seconds: %.3f\nresident MiB after the walk: %.0f (peak %.0f)\n",
                    static_cast<double>(clock.nsecsElapsed()) / 1e9 - seconds,
                    static_cast<double>(revu::bench::ResidentKiB()) / 1024, static_cast<double>(peak) / 1024);
        QApplication::quit();
    });
    if (fill)
        window.setGeometry(window.screen()->availableGeometry());
    window.show();
    return QApplication::exec();
}
