#include "app-support/WindowFit.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace revu {

namespace {

QScreen* ScreenOf(const QWidget& window)
{
    // The screen under the window's middle: where it is about to appear.
    if (QScreen* at = QGuiApplication::screenAt(window.geometry().center()))
        return at;
    if (QScreen* own = window.screen())
        return own;
    return QGuiApplication::primaryScreen();
}

QMargins FrameOf(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle()) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    // Not known before the window manager has framed it: a title bar and
    // thin borders, as most desktops draw them.
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const int border = 4;
    return {border, std::max(title, 24) + border, border, border};
}

} // namespace

void FitWindowToScreen(QWidget& window)
{
    if (!window.isWindow())
        return;
    const QScreen* screen = ScreenOf(window);
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                     std::max(1, area.height() - frame.top() - frame.bottom()));

    // A window fixed at a size larger than the screen gives way.
    if (window.minimumWidth() > room.width())
        window.setMinimumWidth(room.width());
    if (window.minimumHeight() > room.height())
        window.setMinimumHeight(room.height());
    const QSize size = window.size().boundedTo(room);
    if (size != window.size())
        window.resize(size);

    // A top-level window's position is that of its frame.
    const QSize outer = size.grownBy(frame);
    const int right = area.left() + area.width() - outer.width();
    const int bottom = area.top() + area.height() - outer.height();
    const QPoint corner(std::clamp(window.x(), area.left(), std::max(area.left(), right)),
                        std::clamp(window.y(), area.top(), std::max(area.top(), bottom)));
    if (corner != window.pos())
        window.move(corner);
}

} // namespace revu
