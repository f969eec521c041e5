// The window on a Wayland compositor (run by wayland_smoke.sh on a weston with
// a seat): Qt's native Wayland platform, the window shown at its size, no
// warning from Qt, and the clipboard commands against another Wayland client
// (wl-copy and wl-paste), through the compositor.
#include "Main.h"
#include "compat/QtCompat.h"
#include "compat/QtGuiCompat.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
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

public:
    // Before the application object: scaled as the program is.
    static void initMain() { qt_compat::scaleLikeQt6(); }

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
    qt_compat::activate(*window_);
}

void WaylandTest::showsTheWindowNatively()
{
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY(window_->isActiveWindow());
    QCOMPARE(window_->size(), QSize(655, 268));
    QCOMPARE(window_->windowHandle()->size(), QSize(655, 268));
}

namespace {

// Presses a button the way a user does, so that the compositor sees the
// input: focus on it, then the space key through the X server weston runs on.
// A client may take the clipboard only in answer to such input.
void pressLikeAUser(QPushButton* button)
{
    button->setFocus();
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, qEnvironmentVariable("PARSEMOXELURL_X_DISPLAY"));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(u"xdotool"_s, {u"mousemove"_s, u"20"_s, u"20"_s, u"key"_s, u"space"_s});
    QTRY_COMPARE_WITH_TIMEOUT(xdotool.state(), QProcess::NotRunning, 5000);
    QCOMPARE(xdotool.exitCode(), 0);
}

} // namespace

void WaylandTest::pastesAndCopies()
{
    // Another client owns the clipboard: Paste takes its text.
    QCOMPARE(QProcess::execute(u"wl-copy"_s, {u"https://pan.example/s/wayland"_s}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        (QTest::mouseClick(member<QPushButton>("btnPaster"), Qt::LeftButton),
         member<QLineEdit>("edtSourceUrl")->text() == u"https://pan.example/s/wayland"_s),
        5000);

    // Copy makes the window the owner; another client reads it (while this
    // one keeps serving its event loop, which hands the text over). The key
    // press reaches the window through the X server and the compositor, so
    // the clipboard changes hands a moment after xdotool returns: read it
    // until it shows the window's text, for five seconds at most.
    member<QPlainTextEdit>("edtFileUrl")->setPlainText(u"https://d.example/wayland"_s);
    pressLikeAUser(member<QPushButton>("btn_Copy"));
    const auto pasted = [] {
        QProcess reader;
        reader.start(u"wl-paste"_s, {u"--no-newline"_s});
        if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000))
            return u"(wl-paste did not finish)"_s;
        return QString::fromUtf8(reader.readAllStandardOutput());
    };
    QTRY_COMPARE_WITH_TIMEOUT(pasted(), u"https://d.example/wayland"_s, 5000);
}

void WaylandTest::cleanupTestCase()
{
    window_.reset();
    qInstallMessageHandler(nullptr);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

QTEST_MAIN(WaylandTest)
#include "tst_wayland.moc"
