// The window at a scale factor (QT_SCALE_FACTOR, set by CTest: 1, 1.25, 1.5,
// 1.75, 2; on Windows also the system's DPI): its client area in device
// pixels, and every field and button drawn whole, its border on all four
// sides.
#include "Main.h"
#include "compat/QtCompat.h"
#include "compat/QtGuiCompat.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QtMath>

#ifdef Q_OS_WIN
#include "windows/Dpi.h"

#include <QScreen>
#endif

using namespace Qt::StringLiterals;

namespace {

// How far a border pixel's lightness lies from the window's background.
constexpr int kBorderContrast = 24;

// Whether the band of `depth` device pixels along one edge of `area` (device
// pixels, possibly fractional), from the outermost pixel the widget touches
// inwards, holds a border line along at least 90 % of the edge's middle part.
bool edgeIsDrawn(const QImage& image, const QRectF& area, Qt::Edge edge, QRgb background, int depth)
{
    const bool vertical = edge == Qt::LeftEdge || edge == Qt::RightEdge;
    const int first = vertical ? qCeil(area.top()) : qCeil(area.left());
    const int last = vertical ? qFloor(area.bottom()) - 1 : qFloor(area.right()) - 1;
    const int margin = (last - first) / 10 + 4; // past rounded corners
    int drawn = 0;
    int positions = 0;
    for (int along = first + margin; along <= last - margin; ++along) {
        ++positions;
        for (int inward = 0; inward < depth; ++inward) {
            QPoint pixel;
            switch (edge) {
            case Qt::LeftEdge: pixel = {qFloor(area.left()) + inward, along}; break;
            case Qt::RightEdge: pixel = {qCeil(area.right()) - 1 - inward, along}; break;
            case Qt::TopEdge: pixel = {along, qFloor(area.top()) + inward}; break;
            case Qt::BottomEdge: pixel = {along, qCeil(area.bottom()) - 1 - inward}; break;
            }
            if (qAbs(qGray(image.pixel(pixel)) - qGray(background)) >= kBorderContrast) {
                ++drawn;
                break;
            }
        }
    }
    return positions > 0 && drawn * 10 >= positions * 9;
}

// The factor the window must be drawn at: the one asked of Qt, and on
// Windows the system's own on top (its DPI over 96).
qreal expectedFactor()
{
    qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s).toDouble();
#ifdef Q_OS_WIN
    factor *= systemDpi() / 96.0;
#endif
    return factor;
}

} // namespace

class ScalingTest : public QObject {
    Q_OBJECT

public:
    // Before the application object: scaled as the program is.
    static void initMain() { qt_compat::scaleLikeQt6(); }

private slots:
    void initTestCase();
    void scalesTheClientArea();
    void drawsEveryBorderWhole_data();
    void drawsEveryBorderWhole();
    void fitsEveryText();

private:
    std::unique_ptr<TForm1> window_;
    QImage picture_;
    qreal factor_ = 1;
};

void ScalingTest::initTestCase()
{
    factor_ = expectedFactor();
    window_ = std::make_unique<TForm1>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
#ifdef Q_OS_WIN
    // What the screen shows: the native style draws its frames into a
    // pixmap (as grab() renders) by another path than into the window.
    window_->repaint();
    picture_ = window_->screen()->grabWindow(window_->winId()).toImage();
#else
    picture_ = window_->grab().toImage();
#endif
    QCOMPARE(picture_.devicePixelRatio(), factor_);
    const QString saveTo = qEnvironmentVariable("SCALING_PICTURE");
    if (!saveTo.isEmpty())
        QVERIFY(picture_.save(saveTo));
}

void ScalingTest::scalesTheClientArea()
{
    QCOMPARE(window_->size(), QSize(655, 268));
    QCOMPARE(picture_.size(), QSize(qRound(655 * factor_), qRound(268 * factor_)));
}

void ScalingTest::drawsEveryBorderWhole_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"edtSourceUrl", "edtFileName", "edtFileUrl", "btnPaster", "btn_Parse", "btn_Copy"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void ScalingTest::drawsEveryBorderWhole()
{
    QFETCH(QString, name);
    const QWidget* widget = window_->findChild<QWidget*>(name);
    QVERIFY(widget);
    const QRectF area(QPointF(widget->geometry().topLeft()) * factor_, QSizeF(widget->size()) * factor_);
    // The background just outside the widget, left of it, where nothing else is drawn.
    const QRgb background = picture_.pixel(qFloor(area.left()) - 2, qRound(area.center().y()));
    // Styles draw a button's border up to two logical pixels inside it.
    const int depth = qCeil(3 * factor_);
    for (const Qt::Edge edge : {Qt::LeftEdge, Qt::TopEdge, Qt::RightEdge, Qt::BottomEdge})
        QVERIFY2(edgeIsDrawn(picture_, area, edge, background, depth), qPrintable(u"edge %1 missing"_s.arg(int(edge))));
}

void ScalingTest::fitsEveryText()
{
    for (const QLabel* label : window_->findChildren<QLabel*>())
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
    for (const QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(textWidth + 8 <= button->width(), qPrintable(button->objectName()));
        QVERIFY2(button->fontMetrics().height() <= button->height() - 4, qPrintable(button->objectName()));
    }
}

QTEST_MAIN(ScalingTest)
#include "tst_scaling.moc"
