// Started by bench_startup: shows the program's window ("program"), a bare
// reference window with the same widgets in the same font ("reference"), or
// that window in Qt's default font ("default-font"); once the window's first
// paint is done it prints its peak resident memory (bench_startup takes the
// time the line comes), then quits.
#include "Main.h"
#include "ReferenceWindow.h"
#include "compat/QtGuiCompat.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include "net/DllSearch.h"

#include <windows.h>
#include <psapi.h>
#else
#include <fstream>
#endif

namespace {

long peakResidentKb()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
#endif
}

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Reported once the first paint has been done and flushed.
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("painted peak_kb=%ld\n", peakResidentKb());
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    const std::string kind = argc > 1 ? argv[1] : "program";
    // As the program starts, for either window.
#ifdef _WIN32
    dll_search::restrict(dll_search::availableWay());
#endif
    qt_compat::scaleLikeQt6();
    QApplication application(argc, argv);
    const std::unique_ptr<QWidget> window =
        kind == "program" ? std::make_unique<TForm1>() : referenceWindow(kind == "reference");
    FirstPaint firstPaint;
    window->installEventFilter(&firstPaint);
    window->show();
    return QApplication::exec();
}
