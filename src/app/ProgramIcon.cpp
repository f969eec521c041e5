/*
 * Draws the program's icon from vector shapes at whatever size is asked for, so no image file is
 * needed. QIcon calls the engine, whose pixmap method prepares a clear picture and hands over to
 * paint; paint maps a fixed canvas onto the target, and drawIcon fills it from back to front.
 */
#include "ProgramIcon.h"

#include "compat/QtCompat.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace {

const QColor kSkyTop(0x4a, 0xa3, 0xf0);
const QColor kSkyBottom(0x1f, 0x6f, 0xc5);

// Draws on a 256 × 256 canvas; the caller scales it.
void drawIcon(QPainter& painter)
{
    QLinearGradient sky(0, 8, 0, 248);
    sky.setColorAt(0, kSkyTop);
    sky.setColorAt(1, kSkyBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    QPainterPath cloud;
    cloud.addEllipse(QPointF(82, 120), 32, 32);
    cloud.addEllipse(QPointF(126, 94), 44, 44);
    cloud.addEllipse(QPointF(176, 122), 30, 30);
    // Joins the three circles into one shape with a flat base at y = 152, where both outer circles
    // also end.
    cloud.addRect(QRectF(82, 110, 94, 42));
    // The parts overlap, and the default odd-even rule would leave holes where two of them meet.
    cloud.setFillRule(Qt::WindingFill);
    painter.setBrush(Qt::white);
    painter.drawPath(cloud);

    painter.setPen(QPen(kSkyBottom, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(128, 96), QPointF(128, 180));
    painter.drawPolyline(QPolygonF({{96, 150}, {128, 184}, {160, 150}}));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(60, 200, 136, 18), 9, 9);
}

class ProgramIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Centres the largest square that fits: a 48 × 32 rectangle gives side 32 and a shift of 8
        // to the right. Translating before scaling keeps that shift in target pixels.
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 256.0, side / 256.0);
        drawIcon(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        // A new pixmap's contents are undefined, so the corners outside the rounded square must be
        // cleared first.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) QT5_CONST override
    {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}};
    }

    // The engine has no state, so a new one equals a copy.
    QIconEngine* clone() const override { return new ProgramIconEngine; }
    QString key() const override { return QStringLiteral("ParseMoxelUrl"); }
};

} // namespace

// The QIcon takes ownership of the engine and deletes it.
QIcon programIcon() { return QIcon(new ProgramIconEngine); }
