#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Where a window whose frame is `size` stands in the middle of `workArea`:
// any half pixel dropped, never above or left of the desktop's origin.
QPoint centredTopLeft(const QRect& workArea, const QSize& size, const QPoint& desktopOrigin);

// Moves `window` (the main window or a box) to the middle of the work area of
// `screen`, by the rule of centredTopLeft.
void centreOnWorkArea(QWidget* window, const QScreen* screen);
