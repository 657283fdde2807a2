// Carouselle's start with a show: seconds from the window's creation until
// the first cover is in the view and until every cover is, and the resident
// memory then and after a walk through every page.
//   carouselle_load_bench SHOW [walk]

#include "BenchSupport.h"
#include "players/carouselle/Carouselle1.h"
#include "players/coverflow/CoverFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const bool walk = argc == 3 && std::string(argv[2]) == "walk";
    if (argc != 2 && !walk) {
        std::fprintf(stderr, "usage: carouselle_load_bench SHOW [walk]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    revu::carouselle::TSlideshow1 window(argv[1]);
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
        revu::TFrameCoverFlow& view = window.CoverFlow();
        std::printf("covers: %d\nseconds: %.3f\nresident MiB: %.0f\n", view.PageCount(), seconds,
                    static_cast<double>(revu::bench::ResidentKiB()) / 1024);
        if (!walk) {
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
            while (view.PageTextureSide(page) != view.FullTextureSide(page) && wait.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            peak = std::max(peak, revu::bench::ResidentKiB());
        }
        std::printf("walk seconds: %.3f\nresident MiB after the walk: %.0f (peak %.0f)\n",
                    static_cast<double>(clock.nsecsElapsed()) / 1e9 - seconds,
                    static_cast<double>(revu::bench::ResidentKiB()) / 1024, static_cast<double>(peak) / 1024);
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
