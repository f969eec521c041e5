// Started by bench_startup: shows the program's window ("program"), a bare
// reference window with the same widgets in the same font ("reference"), or
// that window in Qt's default font ("default-font"); once the window's first
// paint is done it prints the monotonic clock and the peak resident memory,
// then quits.
#include "Main.h"
#include "ReferenceWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Reported once the first paint has been done and flushed.
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            QTimer::singleShot(0, qApp, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("painted_ns=%lld peak_kb=%ld\n", now.tv_sec * 1000000000LL + now.tv_nsec,
                            peakResidentKb());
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
    QApplication application(argc, argv);
    const std::unique_ptr<QWidget> window =
        kind == "program" ? std::make_unique<TForm1>() : referenceWindow(kind == "reference");
    FirstPaint firstPaint;
    window->installEventFilter(&firstPaint);
    window->show();
    return QApplication::exec();
}
