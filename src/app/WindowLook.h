#pragma once

#include <QFont>

class QLabel;
class QWidget;

// The font of the window and of every control in it: 宋体 at 12 pixels where
// the system has it, else a Simplified Chinese Song face (Noto Serif CJK SC),
// so that the Chinese texts keep their Simplified Chinese glyph shapes
// whatever the locale.
QFont windowFont();

// Gives `widget` the system's button-face colour as its background.
void useButtonFaceBackground(QWidget* widget);

// Places `window` in the middle of its monitor's work area, any half pixel
// dropped, never above or left of the desktop's origin.
void centreOnWorkArea(QWidget* window);

// Widens a right-aligned label to the left until its whole text fits, so that
// its right edge stays where it was whatever the font's glyph widths.
void fitToTextKeepingRightEdge(QLabel* label);
