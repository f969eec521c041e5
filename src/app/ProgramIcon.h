#pragma once

#include <QIcon>

// The program's icon, for the title bar and the taskbar: drawn on demand at
// whatever size is asked for, so that start-up decodes no image and loads no
// image plugin. packaging/icons/ParseMoxelUrl.svg is the same drawing.
QIcon programIcon();
