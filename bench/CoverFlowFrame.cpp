// Cover-flow drawing costs at 1280 x 800, on whatever OpenGL the display gives:
//   coverflow_frame_bench frames      median frame time with 20 and 200 pages, and their ratio:
//                                     drawn on screen, and drawn and read back
//   coverflow_frame_bench add         median AddPicture time of a 1024 x 1024 picture
//   coverflow_frame_bench rss COUNT   resident memory with COUNT pages of 1024 x 1024

#include "BenchSupport.h"
#include "players/coverflow/CoverFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QOpenGLWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace revu;

namespace {

QImage Picture(int k)
{
    QImage image(1024, 1024, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((k * 37) % 360, 200, 220));
    return image;
}

struct TView {
    std::unique_ptr<TFrameCoverFlow> Frame = std::make_unique<TFrameCoverFlow>();
    TManualAnimationClock* Clock = nullptr;
    TView()
    {
        auto clock = std::make_unique<TManualAnimationClock>();
        Clock = clock.get();
        Frame->SetClock(std::move(clock));
        Frame->resize(1280, 800);
        Frame->show();
        for (int i = 0; i < 50 && !Frame->ViewerFlow()->isVisible(); ++i)
            QApplication::processEvents();
        QApplication::processEvents();
        Frame->GrabFrame(); // the surface is ready for textures from here on
    }
    void Settle()
    {
        while (Clock->Running())
            Clock->Tick(0.1);
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TFrameMs {
    double Screen, Grab;
};

TFrameMs FrameMs(int pages)
{
    TView view;
    // The pages near the front get their full textures, as the player gives them.
    view.Frame->OnTextureWanted = [&](int page) { view.Frame->SetPageTexture(page, Picture(page)); };
    for (int i = 0; i < pages; ++i)
        view.Frame->AddPicture(Picture(i));
    view.Frame->SetPageIndex(pages / 2); // stacks on both sides
    view.Settle();
    for (int i = 0; i < 5; ++i)
        view.Frame->GrabFrame();
    auto median = [](auto draw) {
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i) {
            QElapsedTimer t;
            t.start();
            draw();
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        return Median(ms);
    };
    auto* surface = qobject_cast<QOpenGLWidget*>(view.Frame->ViewerFlow());
    QEventLoop shown;
    QObject::connect(surface, &QOpenGLWidget::frameSwapped, &shown, &QEventLoop::quit);
    // On screen: drawn, composed into the window and handed to the display.
    const double screen = median([&] {
        surface->update();
        shown.exec();
    });
    const double grab = median([&] { view.Frame->GrabFrame(); }); // drawn and read back
    return {screen, grab};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!TFrameCoverFlow::OpenGLAvailable()) {
        std::fprintf(stderr, "no OpenGL display\n");
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "frames";
    if (mode == "frames") {
        const TFrameMs few = FrameMs(20), many = FrameMs(200);
        std::printf("frame drawn and read back, 20 pages:  %.2f ms\n"
                    "frame drawn and read back, 200 pages: %.2f ms (goal: at most 20)\n"
                    "ratio 200/20:                         %.2f (goal: at most 1.2)\n",
                    few.Grab, many.Grab, many.Grab / few.Grab);
        // Also the window's composition and the display's copy, and the wait for the next update.
        std::printf("frame on screen, 20 pages:            %.2f ms\nframe on screen, 200 pages:           %.2f ms\n",
                    few.Screen, many.Screen);
    } else if (mode == "add") {
        TView view;
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i) {
            const QImage picture = Picture(i);
            QElapsedTimer t;
            t.start();
            view.Frame->AddPicture(picture);
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf("AddPicture, 1024 x 1024: %.2f ms\n", Median(ms));
    } else if (mode == "rss" && argc > 2) {
        const int pages = std::max(1, std::atoi(argv[2]));
        TView view;
        for (int i = 0; i < pages; ++i)
            view.Frame->AddPicture(Picture(i));
        view.Settle();
        view.Frame->GrabFrame();
        std::printf("resident memory, %d pages of 1024 x 1024: %.0f MiB\n", pages,
                    static_cast<double>(bench::ResidentKiB()) / 1024);
    } else {
        std::fprintf(stderr, "usage: coverflow_frame_bench frames | add | rss COUNT\n");
        return 2;
    }
    return 0;
}
