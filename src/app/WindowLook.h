#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QScreen;
class QWidget;

// The font of the window and of every control in it: 宋体 at 12 pixels where
// the system has it, else a Simplified Chinese Song face (Noto Serif CJK SC),
// so that the Chinese texts keep their Simplified Chinese glyph shapes
// whatever the locale.
QFont windowFont();

// Gives `widget` the system's button-face colour as its background.
void useButtonFaceBackground(QWidget* widget);

// Where a window whose frame is `size` stands in the middle of `workArea`:
// any half pixel dropped, never above or left of the desktop's origin.
QPoint centredTopLeft(const QRect& workArea, const QSize& size, const QPoint& desktopOrigin);

// Moves `window` (the main window or a box) to the middle of the work area of
// `screen`, by the rule of centredTopLeft.
void centreOnWorkArea(QWidget* window, const QScreen* screen);

// Widens a right-aligned label to the left until its whole text fits, so that
// its right edge stays where it was whatever the font's glyph widths.
void fitToTextKeepingRightEdge(QLabel* label);
