#include "BusyPointer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr int kSide = 32; // the pointer's size in pixels; the picture fills its top-left part

// The SQL-wait pointer: '#' black, '.' white, anything else clear. The white
// edge around the letters keeps them readable on any background.
constexpr std::array<std::string_view, 28> kSqlWaitPicture = {
    " ################",
    " ################",
    "   #..........#",
    "    #........#",
    "     #......#",
    "      #....#",
    "       #..#",
    "       #..#",
    "       #..#",
    "       #..#",
    "      #....#",
    "     #..##..#",
    "    #..####..#",
    "   #..######..#",
    "  #..########..#",
    " ################",
    " ################",
    "",
    "",
    "  ..... ........",
    " ..###...###..#.",
    " .#...#.#...#.#.",
    " .#.....#...#.#.",
    " ..###..#...#.#.",
    " .....#.#.#.#.#.",
    " .#...#.#..#..#.....",
    " ..###...##.#.#####.",
    "  ..... ............",
};

// A picture with colours, not a bitmap and its mask: Qt's Wayland plugin
// draws a cursor only from its picture, and a cursor made of two bitmaps
// has none there (the pointer would vanish over the window while it waits).
QCursor makeSqlWaitCursor()
{
    QImage picture(kSide, kSide, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (std::size_t y = 0; y < kSqlWaitPicture.size(); ++y) {
        const std::string_view row = kSqlWaitPicture[y];
        for (std::size_t x = 0; x < row.size(); ++x) {
            if (row[x] == '#' || row[x] == '.')
                picture.setPixel(int(x), int(y), row[x] == '#' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    return QCursor(QPixmap::fromImage(picture), 0, 0);
}

const QCursor& sqlWaitCursor()
{
    // The same cursor every time: each new one would be a new cursor in Qt's
    // and the display's caches.
    static const QCursor cursor = makeSqlWaitCursor();
    return cursor;
}

} // namespace

BusyPointer::BusyPointer(QWidget* window)
{
    const QCursor& busy = sqlWaitCursor();
    // A widget without a pointer of its own shows its parent's: the window
    // and the widgets that have one (the edits' I-beam) are all that need
    // the busy pointer.
    QList<QWidget*> widgets{window};
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->testAttribute(Qt::WA_SetCursor))
            widgets.append(child);
    }
    saved_.reserve(widgets.size());
    for (QWidget* widget : widgets) {
        const bool own = widget->testAttribute(Qt::WA_SetCursor);
        saved_.push_back({widget, own ? std::optional(widget->cursor()) : std::nullopt});
        widget->setCursor(busy);
    }
    // The request that follows blocks this thread: make sure the display has
    // the new pointer now, not once the request is over. On X11 this is a
    // round trip to the X server; Qt's Wayland plugin sends what it has
    // queued for the compositor only from the event loop, which this runs.
    QGuiApplication::sync();
}

BusyPointer::~BusyPointer()
{
    for (const Saved& entry : saved_) {
        if (!entry.widget)
            continue;
        if (entry.cursor)
            entry.widget->setCursor(*entry.cursor);
        else
            entry.widget->unsetCursor();
    }
}
