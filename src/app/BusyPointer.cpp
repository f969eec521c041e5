#include "BusyPointer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QCursor sqlWaitCursor()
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

BusyPointer::BusyPointer(QWidget* window)
{
    const QCursor busy = sqlWaitCursor();
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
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
