// The window on a Wayland compositor (run by wayland_smoke.sh on a weston with
// a seat): Qt's native Wayland platform, the window shown at its size, no
// warning from Qt, the clipboard commands against another Wayland client
// (wl-copy and wl-paste), through the compositor, and the busy pointer as the
// compositor draws it while the window waits for the resolver.
#include "Main.h"
#include "Settled.h"
#include "compat/QtCompat.h"
#include "compat/QtGuiCompat.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"

#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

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
    void showsTheBusyPointerDuringTheWait();
    void pastesAndCopies();
    void cleanupTestCase();

private:
    template <typename T>
    T* member(const char* name) const
    {
        return window_->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<TestCertificates> certificates_;
    std::unique_ptr<TlsServer> server_;
    std::unique_ptr<TForm1> window_;
};

void WaylandTest::initTestCase()
{
    qInstallMessageHandler(keepWarnings);
    certificates_ = std::make_unique<TestCertificates>("resolver.test");
    server_ = std::make_unique<TlsServer>(TlsServer::Options{&certificates_->good});
    ResolverSettings settings{.origin = "https://resolver.test"};
    settings.http.caFile = certificates_->caFile;
    settings.http.connectTo = {connectToLoopback("resolver.test", server_->port())};
    window_ = std::make_unique<TForm1>(settings);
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

// The X server weston runs on: input reaches weston through it, and weston's
// output, the pointer it draws included, shows on it.
QByteArray xDisplay() { return qgetenv("PARSEMOXELURL_X_DISPLAY"); }

// Mouse and keyboard input through that X server (XTEST), which weston hands
// to its clients as a user's.
void xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, QString::fromLocal8Bit(xDisplay()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(u"xdotool"_s, arguments);
    QTRY_COMPARE_WITH_TIMEOUT(xdotool.state(), QProcess::NotRunning, 5000);
    QCOMPARE(xdotool.exitCode(), 0);
}

// Presses a button the way a user does, so that the compositor sees the
// input: focus on it, then the space key. A client may take the clipboard
// only in answer to such input.
void pressLikeAUser(QPushButton* button)
{
    button->setFocus();
    xdotool({u"mousemove"_s, u"20"_s, u"20"_s, u"key"_s, u"space"_s});
}

// The square of the X server's screen around its pointer, where weston, whose
// output fills its window there, draws its own pointer: kSide pixels a side,
// reaching kBefore pixels left of and above the pointer's hot spot.
constexpr int kBefore = 8;
constexpr int kSide = 48; // past any pointer's size
QImage screenAroundPointer()
{
    xcb_connection_t* connection = xcb_connect(xDisplay().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QImage square;
    if (auto* pointer = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr)) {
        const auto request = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(pointer->root_x - kBefore),
                                           std::int16_t(pointer->root_y - kBefore), kSide, kSide, ~0u);
        if (auto* image = xcb_get_image_reply(connection, request, nullptr)) {
            square = QImage(xcb_get_image_data(image), kSide, kSide, QImage::Format_RGB32).copy();
            std::free(image);
        }
        std::free(pointer);
    }
    xcb_disconnect(connection);
    return square;
}

// The pointer weston draws: the bounds of what differs, around the X
// server's pointer, from the window beneath (the colour most of the square
// has), relative to the pointer's hot spot. Empty when none is drawn there.
QRect drawnPointer()
{
    const QImage square = screenAroundPointer();
    QHash<QRgb, int> counts;
    for (int y = 0; y < square.height(); ++y) {
        for (int x = 0; x < square.width(); ++x)
            ++counts[square.pixel(x, y)];
    }
    const QRgb beneath = counts.isEmpty() ? QRgb() : std::max_element(counts.cbegin(), counts.cend()).key();
    QRect drawn;
    for (int y = 0; y < square.height(); ++y) {
        for (int x = 0; x < square.width(); ++x) {
            if (square.pixel(x, y) != beneath)
                drawn |= QRect(x - kBefore, y - kBefore, 1, 1);
        }
    }
    return drawn;
}

// The SQL-wait pointer's picture lies right of and below its hot spot, in
// its 32 x 32 square; the I-beam's lies around its own.
bool isSqlWaitPointer(const QRect& drawn) { return !drawn.isEmpty() && QRect(0, 0, 32, 32).contains(drawn); }

// Where the window last saw the pointer, coming in or moving, in its own
// coordinates, and whether it saw it leave since: on Wayland a client learns
// where the pointer is only from its own input.
class PointerSeen : public QObject {
public:
    explicit PointerSeen(QWindow* window) { window->installEventFilter(this); }
    std::optional<QPoint> last;
    bool left = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Enter)
            last = qt_compat::position(*static_cast<QEnterEvent*>(event)).toPoint();
        else if (event->type() == QEvent::MouseMove)
            last = qt_compat::position(*static_cast<QMouseEvent*>(event)).toPoint();
        left = event->type() == QEvent::Leave || (left && event->type() != QEvent::Enter);
        return false;
    }
};

// Where weston's output shows on the X server: the window of the output's
// size among the X server's top-level ones.
QRect outputOnXServer()
{
    const QSize output = QGuiApplication::primaryScreen()->geometry().size();
    xcb_connection_t* connection = xcb_connect(xDisplay().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QRect shown;
    if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr)) {
                if (QSize(geometry->width, geometry->height) == output)
                    shown = QRect(QPoint(geometry->x, geometry->y), output);
                std::free(geometry);
            }
        }
        std::free(tree);
    }
    xcb_disconnect(connection);
    return shown;
}

// Brings the pointer into weston's output at `at` (X server coordinates) from
// outside it, and moves it there a little, so that the window learns where it
// is: weston 14 tells where the pointer came in, once the window has seen it
// leave, and passes on no motion within its output from the X server's test
// input; weston 10 tells no coming in, but the motion.
void enterAt(const PointerSeen& seen, const QRect& output, QPoint at)
{
    const QPoint outside = output.bottomRight() + QPoint(20, 20);
    xdotool({u"mousemove"_s, QString::number(outside.x()), QString::number(outside.y())});
    static_cast<void>(QTest::qWaitFor([&] { return seen.left; }, 1000)); // weston 10 tells none: a second, then on
    xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"mousemove_relative"_s, u"1"_s, u"1"_s,
             u"mousemove_relative"_s, u"--"_s, u"-1"_s, u"-1"_s});
}

// Moves the pointer over the middle of `widget`: into the output's centre,
// which the window covers wherever weston puts it (wayland_smoke.sh makes the
// output little larger than the window), then in again as far from there as
// the window saw it.
void pointAtMiddleOf(QWidget* widget)
{
    const PointerSeen seen(widget->window()->windowHandle());
    const QRect output = outputOnXServer();
    QVERIFY(!output.isEmpty());
    enterAt(seen, output, output.center());
    QTRY_VERIFY2(seen.last, qPrintable(u"the window saw no pointer come in at "_s + QTest::toString(output.center())
                                          + u" of the X server, its output at "_s + QTest::toString(output)));
    const QPoint target = widget->mapTo(widget->window(), widget->rect().center());
    enterAt(seen, output, output.center() + target - *seen.last);
    QTRY_COMPARE(seen.last, std::optional(target));
    QTRY_VERIFY(widget->underMouse());
}

} // namespace

// While the window waits for the resolver (its thread blocked), the pointer
// weston draws over it is the SQL-wait pointer: the new pointer reached the
// compositor before the request blocked, picture and all. The window is
// settled first, so that nothing from weston comes during the wait to carry
// it along by the way (Qt's Wayland threads send what is queued when weston
// sends them anything); so this runs before the clipboard test, whose
// wl-paste clients take the keyboard focus, which weston hands back later.
void WaylandTest::showsTheBusyPointerDuringTheWait()
{
    member<QLineEdit>("edtSourceUrl")->setText(u"https://pan.example/s/1"_s);
    auto* parse = member<QPushButton>("btn_Parse");
    parse->setFocus();
    pointAtMiddleOf(member<QPlainTextEdit>("edtFileUrl")->viewport());
    if (QTest::currentTestFailed())
        return;
    const QRect before = settled(drawnPointer);
    QVERIFY2(!before.isEmpty() && !isSqlWaitPointer(before), qPrintable(u"drawn before: "_s + QTest::toString(before)));

    constexpr auto kReplyDelay = 2000ms;
    server_->enqueue({okReply(R"({"code":"200","name":"a.zip","downUrl":"https://d.example/a"})"), Then::KeepOpen, kReplyDelay});
    QRect during;
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + kReplyDelay - 300ms;
        while (!isSqlWaitPointer(during = drawnPointer()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    });
    QTest::keyClick(parse, Qt::Key_Space); // blocks until the reply is in
    watcher.join();

    QVERIFY2(isSqlWaitPointer(during), qPrintable(u"drawn during the wait: "_s + QTest::toString(during)));
    QTRY_COMPARE_WITH_TIMEOUT(drawnPointer(), before, 5000);
    QCOMPARE(member<QLineEdit>("edtFileName")->text(), u"a.zip"_s);
}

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
    server_.reset();
    qInstallMessageHandler(nullptr);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

QTEST_MAIN(WaylandTest)
#include "tst_wayland.moc"
