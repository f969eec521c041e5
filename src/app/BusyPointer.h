#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

// Shows the SQL-wait pointer (an hourglass with the letters "SQL" beneath it,
// hot spot at the top-left corner) over `window` and everything in it while alive,
// and gives every widget its own pointer back when it ends, however the
// command ends. Other windows (the boxes) keep their own pointers.
class BusyPointer {
public:
    explicit BusyPointer(QWidget* window);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    struct Saved {
        QPointer<QWidget> widget;
        std::optional<QCursor> cursor; // nullopt: the widget had no pointer of its own
    };
    std::vector<Saved> saved_;
};
