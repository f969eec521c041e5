// Started by bench_startup: shows the program's window ("program"), a bare
// reference window with the same widgets in the same font ("reference"), or
// that window in Qt's default font ("default-font"); once the window's first
// paint is done it prints the monotonic clock and the peak resident memory,
// then quits.
#include "Main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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

std::unique_ptr<QWidget> referenceWindow(bool sameFont)
{
    auto window = std::make_unique<QWidget>();
    if (sameFont) {
        QFont font(QStringLiteral("Noto Serif CJK SC"));
        font.setPixelSize(12);
        window->setFont(font);
    }
    window->setWindowTitle(QStringLiteral("MoxelUrl解析(作者Bulmar,Quenta专版)"));
    window->setFixedSize(655, 268);
    const auto place = [&](QWidget* widget, int x, int y, int w, int h) { widget->setGeometry(x, y, w, h); };
    place(new QLabel(QStringLiteral("Pan链接"), window.get()), 33, 27, 42, 12);
    place(new QLabel(QStringLiteral("文件内容"), window.get()), 27, 60, 48, 12);
    place(new QLabel(QStringLiteral("真实下载链接"), window.get()), 3, 91, 72, 12);
    auto* source = new QLineEdit(window.get());
    source->setPlaceholderText(QStringLiteral("请输入/粘贴链接地址"));
    place(source, 83, 24, 486, 20);
    place(new QPushButton(QStringLiteral("解析"), window.get()), 575, 54, 75, 25);
    place(new QPushButton(QStringLiteral("复制"), window.get()), 575, 85, 75, 25);
    auto* name = new QLineEdit(window.get());
    name->setPlaceholderText(QStringLiteral("请输入链接地址"));
    name->setReadOnly(true);
    place(name, 83, 57, 486, 20);
    place(new QPushButton(QStringLiteral("粘贴"), window.get()), 575, 22, 75, 25);
    place(new QPlainTextEdit(window.get()), 83, 87, 486, 173);
    return window;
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
