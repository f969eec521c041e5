#pragma once

#include <QFont>

// The font of the window and of every control in it: 宋体 at 12 pixels where
// the system has it, else a Simplified Chinese Song face (Noto Serif CJK SC),
// so that the Chinese texts keep their Simplified Chinese glyph shapes
// whatever the locale.
QFont windowFont();
