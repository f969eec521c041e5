#include "WindowLook.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <iterator>

QFont windowFont()
{
    static const QString kPreferred[] = {
        QStringLiteral("宋体"), QStringLiteral("SimSun"),
        QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
    };
    // The first one installed: fontconfig would otherwise stand in any face
    // for a missing 宋体, and Qt would take it. One lookup of the installed
    // families costs next to nothing at start-up; a lookup per name does not.
    const QStringList installed = QFontDatabase::families();
    const auto chosen = std::find_if(std::begin(kPreferred), std::end(kPreferred),
                                     [&](const QString& family) { return installed.contains(family); });

    QFont font;
    if (chosen != std::end(kPreferred))
        font.setFamily(*chosen);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

void useButtonFaceBackground(QWidget* widget)
{
    QPalette palette = widget->palette();
    const QColor buttonFace = palette.color(QPalette::Button);
    palette.setColor(QPalette::Base, buttonFace);
    palette.setColor(QPalette::Window, buttonFace);
    widget->setPalette(palette);
}

QPoint centredTopLeft(const QRect& workArea, const QSize& size, const QPoint& desktopOrigin)
{
    const int left = workArea.left() + (workArea.width() - size.width()) / 2;
    const int top = workArea.top() + (workArea.height() - size.height()) / 2;
    return {std::max(left, desktopOrigin.x()), std::max(top, desktopOrigin.y())};
}

void centreOnWorkArea(QWidget* window, const QScreen* screen)
{
    window->move(centredTopLeft(screen->availableGeometry(), window->frameGeometry().size(),
                                screen->virtualGeometry().topLeft()));
}

void fitToTextKeepingRightEdge(QLabel* label)
{
    QRect area = label->geometry();
    const int needed = label->sizeHint().width();
    if (needed > area.width())
        area.setLeft(area.right() + 1 - needed);
    label->setGeometry(area);
}
