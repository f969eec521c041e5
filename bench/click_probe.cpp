// Started by bench_click: shows the program's window ("program") or the
// reference window ("reference") resolving against the benchmark's local TLS
// server, prints "ready <window id>" once the window is shown, and then waits
// for clicks. The reference does what a click must at the least: a standard
// wait cursor on the window, the same request with bare libcurl on one reused
// handle, the two fields set, the cursor back.
//   click_probe program|reference PORT CA_FILE
#include "BareClient.h"
#include "Main.h"
#include "ReferenceWindow.h"
#include "compat/QtGuiCompat.h"
#include "core/ResolverRequest.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include "net/DllSearch.h"

#include <windows.h>
#endif

namespace {

constexpr char kHost[] = "resolver.test";
constexpr char kOrigin[] = "https://resolver.test";
const QString kLink = QStringLiteral("https://pan.example/s/1aBcD?pwd=x1y2");

std::string connectTo(const char* port) { return std::string(kHost) + ":443:127.0.0.1:" + port; }

std::unique_ptr<QWidget> programWindow(const char* port, const char* caFile)
{
    ResolverSettings settings{.origin = kOrigin};
    settings.http.caFile = caFile;
    settings.http.connectTo = {connectTo(port)};
    auto window = std::make_unique<TForm1>(settings);
    window->findChild<QLineEdit*>(QStringLiteral("edtSourceUrl"))->setText(kLink);
    return window;
}

std::unique_ptr<QWidget> referenceWithClient(const char* port, const char* caFile, std::unique_ptr<BareClient>& client)
{
    auto window = referenceWindow(true);
    client = std::make_unique<BareClient>(kOrigin, connectTo(port), std::filesystem::path(), caFile);
    QWidget* shown = window.get();
    auto* name = shown->findChild<QLineEdit*>(QStringLiteral("edtFileName"));
    auto* memo = shown->findChild<QPlainTextEdit*>(QStringLiteral("edtFileUrl"));
    QObject::connect(shown->findChild<QPushButton*>(QStringLiteral("btn_Parse")), &QPushButton::clicked, shown,
                     [shown, name, memo, &client] {
                         shown->setCursor(Qt::WaitCursor);
                         const nlohmann::json reply = client->resolve(resolverRequest(kOrigin, kLink).url);
                         name->setText(QString::fromStdString(reply.at("name").get<std::string>()));
                         memo->setPlainText(QString::fromStdString(reply.at("downUrl").get<std::string>()));
                         shown->unsetCursor();
                     });
    return window;
}

// The X window that bench_click presses and watches: under Wine, the one
// that Wine keeps among the window's properties.
unsigned long long xWindowOf(QWidget& window)
{
#ifdef _WIN32
    return reinterpret_cast<std::uintptr_t>(GetPropA(reinterpret_cast<HWND>(window.winId()), "__wine_x11_whole_window"));
#else
    return static_cast<unsigned long long>(window.winId());
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: click_probe program|reference PORT CA_FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
#ifdef _WIN32
    dll_search::restrict(dll_search::availableWay()); // as the program starts
#endif
    qt_compat::scaleLikeQt6();
    QApplication application(argc, argv);
    std::unique_ptr<BareClient> client;
    const std::unique_ptr<QWidget> window =
        kind == "program" ? programWindow(argv[2], argv[3]) : referenceWithClient(argv[2], argv[3], client);
    window->show();
    QTimer::singleShot(200, window.get(), [&] {
        std::printf("ready %llu\n", xWindowOf(*window));
        std::fflush(stdout);
    });
    return QApplication::exec();
}
