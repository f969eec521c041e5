#include "BusyPointer.h"

#include <QBitmap>
#include <QGuiApplication>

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

QCursor makeSqlWaitCursor()
{
    // One bit a pixel, rows of kSide / 8 bytes, lowest bit leftmost: set in
    // `black` for black, in `shown` for every pixel that is not clear.
    std::array<uchar, kSide * kSide / 8> black{};
    std::array<uchar, kSide * kSide / 8> shown{};
    for (std::size_t y = 0; y < kSqlWaitPicture.size(); ++y) {
        const std::string_view row = kSqlWaitPicture[y];
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::size_t byte = y * kSide / 8 + x / 8;
            const auto bit = static_cast<uchar>(1u << (x % 8));
            if (row[x] == '#')
                black[byte] |= bit;
            if (row[x] == '#' || row[x] == '.')
                shown[byte] |= bit;
        }
    }
    const QSize size(kSide, kSide);
    return QCursor(QBitmap::fromData(size, black.data(), QImage::Format_MonoLSB),
                   QBitmap::fromData(size, shown.data(), QImage::Format_MonoLSB), 0, 0);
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
    // the new pointer now (a round trip to it), not once the request is over.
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
