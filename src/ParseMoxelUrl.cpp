#include "BuildConfig.h"
#include "Main.h"
#include "compat/QtGuiCompat.h"
#include "core/Messages.h"

#include <QApplication>

#ifdef _WIN32
#include "net/DllSearch.h"
#endif

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long trace when it finds no display; say it in one line.
bool displayAvailable()
{
#ifdef Q_OS_LINUX
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // Every DLL loaded from here on, libcurl's own included, comes from the
    // program's folder or System32: never from the working directory or PATH.
    dll_search::restrict(dll_search::availableWay());
#endif
    if (!displayAvailable()) {
        std::fputs(messages::kNoDisplay, stderr);
        return EXIT_FAILURE;
    }
    qt_compat::scaleLikeQt6();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ParseMoxelUrl"));
    QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
    QApplication::setDesktopFileName(QStringLiteral("app.dravik.ParseMoxelUrl"));

    TForm1 Form1;
    Form1.show();
    qt_compat::activate(Form1);
    return QApplication::exec();
}
