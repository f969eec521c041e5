// On a real X server: while the window waits for the resolver, the pointer
// the X server shows over it is the SQL-wait pointer, not only once the
// request has returned.
#include "Main.h"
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

// The pointer once the X server has shown the same one for a while (or the
// last one seen after five seconds, which the checks then judge).
ShownCursor settledCursor()
{
    ShownCursor last = shownCursor();
    for (int same = 0, looks = 0; same < 3 && looks < 100; ++looks, QTest::qWait(50)) {
        const ShownCursor now = shownCursor();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

} // namespace

class BusyPointerTest : public QObject {
    Q_OBJECT

public:
    // Before the application object: scaled as the program is.
    static void initMain() { qt_compat::scaleLikeQt6(); }

private slots:
    void showsTheBusyPointerDuringTheWait();
};

void BusyPointerTest::showsTheBusyPointerDuringTheWait()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const TestCertificates certificates("resolver.test");
    TlsServer server({&certificates.good});
    constexpr auto kReplyDelay = 3000ms;
    server.enqueue({okReply(R"({"code":"200","name":"a.zip","downUrl":"https://d.example/a"})"), Then::KeepOpen, kReplyDelay});
    ResolverSettings settings{.origin = "https://resolver.test"};
    settings.http.caFile = certificates.caFile;
    settings.http.connectTo = {connectToLoopback("resolver.test", server.port())};
    TForm1 window(settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit*>(QStringLiteral("edtSourceUrl"))->setText(QStringLiteral("https://pan.example/s/1"));
    auto* parse = window.findChild<QPushButton*>(QStringLiteral("btn_Parse"));
    QCursor::setPos(parse->mapToGlobal(parse->rect().center()));
    const ShownCursor before = settledCursor();

    // Asked from another thread while the click waits for the reply, until
    // the busy pointer shows or the reply is near.
    const ShownCursor sqlWait{32, 32, 0, 0};
    ShownCursor during;
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + kReplyDelay - 300ms;
        while (!((during = shownCursor()) == sqlWait) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    });
    QTest::mouseClick(parse, Qt::LeftButton); // blocks until the reply is in
    watcher.join();

    QCOMPARE(during, sqlWait);
    QVERIFY(!(before == sqlWait));
    QTRY_VERIFY_WITH_TIMEOUT(shownCursor() == before, 5000);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtFileName"))->text(), QStringLiteral("a.zip"));
}

QTEST_MAIN(BusyPointerTest)
#include "tst_busypointer_x11.moc"
