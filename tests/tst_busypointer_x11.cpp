// On a real X server: while the window waits for the resolver, the pointer
// the X server shows over it is the SQL-wait pointer, not only once the
// request has returned, over every part of the window: the edits and the
// memo, which have pointers of their own (the I-beam, and the read-only
// field's own arrow), as over the buttons and the window's background.
#include "Main.h"
#include "Settled.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"
#include "compat/QtGuiCompat.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct ShownCursor {
    int width = 0;
    int height = 0;
    int hotX = -1;
    int hotY = -1;
    bool operator==(const ShownCursor&) const = default;
};

// How a failed comparison names a pointer.
char* toString(const ShownCursor& cursor)
{
    return qstrdup(QByteArray::number(cursor.width) + 'x' + QByteArray::number(cursor.height) + ", hot spot "
                   + QByteArray::number(cursor.hotX) + ',' + QByteArray::number(cursor.hotY));
}

// What the X server shows as the pointer now, asked on a connection of our own.
ShownCursor shownCursor()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ShownCursor shown;
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr);
    std::free(version);
    if (auto* image = xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr)) {
        shown = {image->width, image->height, image->xhot, image->yhot};
        std::free(image);
    }
    xcb_disconnect(connection);
    return shown;
}

} // namespace

class BusyPointerTest : public QObject {
    Q_OBJECT

public:
    // Before the application object: scaled as the program is.
    static void initMain() { qt_compat::scaleLikeQt6(); }

private slots:
    void initTestCase();
    void showsTheBusyPointerDuringTheWait_data();
    void showsTheBusyPointerDuringTheWait();

private:
    std::unique_ptr<TestCertificates> certificates_;
};

void BusyPointerTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    certificates_ = std::make_unique<TestCertificates>("resolver.test");
}

void BusyPointerTest::showsTheBusyPointerDuringTheWait_data()
{
    QTest::addColumn<QString>("under");  // the pointer rests over this part of the window ...
    QTest::addColumn<QPoint>("spot");    // ... here, or at its centre when null
    QTest::newRow("link field") << QStringLiteral("edtSourceUrl") << QPoint();
    QTest::newRow("file-name field") << QStringLiteral("edtFileName") << QPoint();
    QTest::newRow("memo") << QStringLiteral("edtFileUrl") << QPoint();
    QTest::newRow("button") << QStringLiteral("btn_Parse") << QPoint();
    QTest::newRow("window's background") << QStringLiteral("Form1") << QPoint(612, 200);
}

// The pointer rests over one part of the window while the user presses the
// parse button from the keyboard.
void BusyPointerTest::showsTheBusyPointerDuringTheWait()
{
    QFETCH(QString, under);
    QFETCH(QPoint, spot);
    TlsServer server({&certificates_->good});
    constexpr auto kReplyDelay = 2000ms;
    server.enqueue({okReply(R"({"code":"200","name":"a.zip","downUrl":"https://d.example/a"})"), Then::KeepOpen, kReplyDelay});
    ResolverSettings settings{.origin = "https://resolver.test"};
    settings.http.caFile = certificates_->caFile;
    settings.http.connectTo = {connectToLoopback("resolver.test", server.port())};
    TForm1 window(settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit*>(QStringLiteral("edtSourceUrl"))->setText(QStringLiteral("https://pan.example/s/1"));
    QWidget* part = window.objectName() == under ? &window : window.findChild<QWidget*>(under);
    QVERIFY(part);
    QCursor::setPos(part->mapToGlobal(spot.isNull() ? part->rect().center() : spot));
    const ShownCursor before = settled(shownCursor);
    auto* parse = window.findChild<QPushButton*>(QStringLiteral("btn_Parse"));
    parse->setFocus();

    // Asked from another thread while the press waits for the reply, until
    // the busy pointer shows or the reply is near.
    const ShownCursor sqlWait{32, 32, 0, 0};
    ShownCursor during;
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + kReplyDelay - 300ms;
        while (!((during = shownCursor()) == sqlWait) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    });
    QTest::keyClick(parse, Qt::Key_Space); // blocks until the reply is in
    watcher.join();

    QCOMPARE(during, sqlWait);
    QVERIFY(!(before == sqlWait));
    QTRY_VERIFY_WITH_TIMEOUT(shownCursor() == before, 5000);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtFileName"))->text(), QStringLiteral("a.zip"));
}

QTEST_MAIN(BusyPointerTest)
#include "tst_busypointer_x11.moc"
