// The median time of Lanterne's AdvanceSlide (extract, decode, hand the
// picture to the view) over the pictures of a show, printed in seconds.

#include "players/classic/Lanterne1.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lanterne_advance_bench SHOW COUNT\n");
        return 2;
    }
    QApplication app(argc, argv);
    revu::TSlideshow1 window(argv[1]);
    window.resize(1920, 1080);
    window.show(); // lays the view out at its real size
    QApplication::processEvents();
    const int count = std::max(1, std::atoi(argv[2]));
    std::vector<double> seconds;
    window.AdvanceSlide(); // opens the package
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        window.AdvanceSlide();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.4f\n", seconds[seconds.size() / 2]);
    return 0;
}
