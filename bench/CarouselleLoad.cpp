// Carouselle's start with a show: seconds from the window's creation until
// every cover is in the view, and the resident memory then.
//   carouselle_load_bench SHOW

#include "BenchSupport.h"
#include "players/carouselle/Carouselle1.h"
#include "players/coverflow/CoverFrame.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: carouselle_load_bench SHOW\n");
        return 2;
    }
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    revu::carouselle::TSlideshow1 window(argv[1]);
    QObject::connect(&window, &revu::carouselle::TSlideshow1::CoversLoaded, &app, [&] {
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        std::printf("covers: %d\nseconds: %.3f\nresident MiB: %.0f\n", window.CoverFlow().PageCount(), seconds,
                    static_cast<double>(revu::bench::ResidentKiB()) / 1024);
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
