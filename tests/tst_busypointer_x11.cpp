// On a real X server: while the window waits for the resolver, the pointer
// the X server shows over it is the SQL-wait pointer, not only once the
// request has returned.
#include "Main.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"

#include <QGuiApplication>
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

private slots:
    void showsTheBusyPointerDuringTheWait();
};

void BusyPointerTest::showsTheBusyPointerDuringTheWait()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const TestCertificates certificates("resolver.test");
    TlsServer server({&certificates.good});
    server.enqueue({okReply(R"({"code":"200","name":"a.zip","downUrl":"https://d.example/a"})"), Then::KeepOpen, 1500ms});
    ResolverSettings settings{.origin = "https://resolver.test"};
    settings.http.caFile = certificates.caFile;
    settings.http.connectTo = {connectToLoopback("resolver.test", server.port())};
    TForm1 window(settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit*>(QStringLiteral("edtSourceUrl"))->setText(QStringLiteral("https://pan.example/s/1"));
    auto* parse = window.findChild<QPushButton*>(QStringLiteral("btn_Parse"));
    QCursor::setPos(parse->mapToGlobal(parse->rect().center()));
    QTest::qWait(200);
    const ShownCursor before = shownCursor();

    ShownCursor during;
    std::thread watcher([&during] {
        std::this_thread::sleep_for(700ms); // the click is waiting for the reply by now
        during = shownCursor();
    });
    QTest::mouseClick(parse, Qt::LeftButton); // blocks until the reply is in
    watcher.join();
    QTest::qWait(200);
    const ShownCursor after = shownCursor();

    const ShownCursor sqlWait{32, 32, 0, 0};
    QCOMPARE(during, sqlWait);
    QVERIFY(!(before == sqlWait));
    QCOMPARE(after, before);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtFileName"))->text(), QStringLiteral("a.zip"));
}

QTEST_MAIN(BusyPointerTest)
#include "tst_busypointer_x11.moc"
