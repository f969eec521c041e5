// The window on a Wayland compositor (run by wayland_smoke.sh under a headless
// weston): Qt's native Wayland platform, the window shown at its size, no
// warning from Qt, and the clipboard commands where the compositor lets a
// client own the clipboard (it must have a seat: a headless weston has none).
#include "Main.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheWindowNatively();
    void pastesAndCopies();
    void cleanupTestCase();

private:
    template <typename T>
    T* member(const char* name) const
    {
        return window_->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<TForm1> window_;
};

void WaylandTest::initTestCase()
{
    qInstallMessageHandler(keepWarnings);
    window_ = std::make_unique<TForm1>();
    window_->show();
    window_->activateWindow();
}

void WaylandTest::showsTheWindowNatively()
{
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->size(), QSize(655, 268));
    QCOMPARE(window_->windowHandle()->size(), QSize(655, 268));
}

void WaylandTest::pastesAndCopies()
{
    // wayland_smoke.sh asks the compositor (wayland-info) whether it has one.
    if (qEnvironmentVariable("WAYLAND_COMPOSITOR_HAS_SEAT") != u"1"_s)
        QSKIP("the compositor has no seat, so no client may own the clipboard");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"https://pan.example/s/wayland"_s);
    QTest::mouseClick(member<QPushButton>("btnPaster"), Qt::LeftButton);
    QCOMPARE(member<QLineEdit>("edtSourceUrl")->text(), u"https://pan.example/s/wayland"_s);

    member<QPlainTextEdit>("edtFileUrl")->setPlainText(u"https://d.example/wayland"_s);
    QTest::mouseClick(member<QPushButton>("btn_Copy"), Qt::LeftButton);
    QCOMPARE(clipboard->text(), u"https://d.example/wayland"_s);
}

void WaylandTest::cleanupTestCase()
{
    window_.reset();
    qInstallMessageHandler(nullptr);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

QTEST_MAIN(WaylandTest)
#include "tst_wayland.moc"
