/*
 * Centres a window by its frame, title bar included, in the screen's available area.
 */
#include "Centring.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint centredTopLeft(const QRect& workArea, const QSize& size, const QPoint& desktopOrigin)
{
    // An 801-wide frame in a 1920-wide area at 0 starts at 559. A wider frame gives a negative
    // offset, limited below.
    const int left = workArea.left() + (workArea.width() - size.width()) / 2;
    const int top = workArea.top() + (workArea.height() - size.height()) / 2;
    return {std::max(left, desktopOrigin.x()), std::max(top, desktopOrigin.y())};
}

void centreOnWorkArea(QWidget* window, const QScreen* screen)
{
    window->move(centredTopLeft(screen->availableGeometry(), window->frameGeometry().size(),
                                screen->virtualGeometry().topLeft()));
}
