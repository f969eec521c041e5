#include "BusyPointer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

namespace {

QCursor drawSqlWaitCursor()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    // The hourglass: two glass bulbs between two bars, sand in the lower one.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    QPainterPath glass;
    glass.moveTo(3, 2);
    glass.lineTo(15, 2);
    glass.lineTo(10, 10);
    glass.lineTo(15, 18);
    glass.lineTo(3, 18);
    glass.lineTo(8, 10);
    glass.closeSubpath();
    painter.drawPath(glass);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygonF({{6, 17}, {12, 17}, {9, 13}}));
    painter.drawRect(QRectF(1.5, 0.5, 15, 2));
    painter.drawRect(QRectF(1.5, 17.5, 15, 2));

    // "SQL" beneath it, black on a white outline so it reads on any background.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(8);
    font.setBold(true);
    QPainterPath letters;
    letters.addText(1, 29, font, QStringLiteral("SQL"));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(letters);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(letters);
    painter.end();

    return QCursor(picture, 0, 0);
}

} // namespace

const QCursor& sqlWaitCursor()
{
    // Drawn at the first busy moment, then the same cursor every time: each
    // new picture would be a new cursor in Qt's and the X server's caches.
    static const QCursor cursor = drawSqlWaitCursor();
    return cursor;
}

void prepareSqlWaitCursorAfterFirstPaint(QWidget* window)
{
    // Drawing the picture loads a font face; once the window has painted, it
    // costs the user nothing, while at the first click it would.
    class AfterFirstPaint final : public QObject {
    public:
        explicit AfterFirstPaint(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    sqlWaitCursor();
                    deleteLater();
                });
            }
            return false;
        }
    };
    new AfterFirstPaint(window);
}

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
