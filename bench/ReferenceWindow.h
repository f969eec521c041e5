#pragma once

// The benchmarks' reference window: a bare QWidget made from the program's
// own Main.ui with plain Qt widgets (the same places, texts, names and
// settings), in the program's font (`sameFont`) or in Qt's default one.
#include <QWidget>

#include <memory>

std::unique_ptr<QWidget> referenceWindow(bool sameFont);
