/*
 * Checks FitWindowToScreen against the primary screen's available area. Dialogs that are taller,
 * wider, fixed at a larger size or placed past an edge are fitted before and after being shown,
 * and each time their frame must end inside the area. Cases that fit keep their size, oversized
 * ones must lose area, and a window already inside stays exactly as it was.
 */
#include "app-support/WindowFit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace revu;

namespace {

QRect Area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The frame the window has, or the least one could have: a title bar. A
// window's position is that of its frame, shown or not.
bool FrameWithin(const QWidget& window, const QRect& area)
{
    QSize outer = window.frameGeometry().size();
    // An unshown window reports a frame equal to its bare size, so 16 pixels of height are added
    // as the least title bar: a 120 x 90 window is then checked as 120 x 106 from pos().
    if (outer == window.size())
        outer += QSize(0, 16);
    return area.contains(QRect(window.pos(), outer));
}

} // namespace

TEST(WindowFit, EveryWindowEndsWithinTheScreen)
{
    const QRect area = Area();
    struct Case {
        const char* what;
        QRect geometry;
        bool fixed;
        bool smallEnough;
    };
    const Case cases[] = {
        {"taller than the screen", {0, 0, 100, area.height() * 2}, false, false},
        {"wider than the screen", {0, 0, area.width() * 3, 100}, false, false},
        {"fixed at a size larger than the screen", {0, 0, area.width() + 50, area.height() + 300}, true, false},
        {"off to the right and below", {area.right() - 20, area.bottom() - 20, 120, 90}, false, true},
        {"above and left of the screen", {area.left() - 500, area.top() - 400, 120, 90}, true, true},
    };
    for (const Case& c : cases) {
        QDialog window;
        window.setGeometry(c.geometry);
        if (c.fixed)
            window.setFixedSize(c.geometry.size());
        // Fitting runs before show, when no frame exists yet, and again after, when the real frame
        // is known; both results must lie inside the area.
        FitWindowToScreen(window);
        EXPECT_TRUE(FrameWithin(window, area)) << c.what;
        window.show();
        FitWindowToScreen(window);
        EXPECT_TRUE(FrameWithin(window, area)) << c.what;
        // What fits keeps its size.
        if (c.smallEnough)
            EXPECT_EQ(window.size(), c.geometry.size()) << c.what;
        else
            EXPECT_LT(window.size().height() * window.size().width(), c.geometry.height() * c.geometry.width())
                << c.what;
    }
}

TEST(WindowFit, AWindowThatFitsStaysWhereItIs)
{
    const QRect area = Area();
    QDialog window;
    window.setGeometry(area.left() + 60, area.top() + 70, 200, 100);
    window.show();
    const QRect before = window.geometry();
    FitWindowToScreen(window);
    EXPECT_EQ(window.geometry(), before);
    // A window that already fits must not be given a minimum size.
    EXPECT_EQ(window.minimumSize(), QSize(0, 0));
}
