#pragma once

// Where Qt 5.15 and Qt 6 differ in the GUI (see QtCompat.h).

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QWidget>

namespace qt_compat {

// Qt 6's scaling, before the application object is made: the window and its
// fonts scaled by the screen's exact factor (125 %, 150 %, ...), never
// rounded to a whole one. Qt 6 does this by default; Qt 5 draws at 100 %
// unless told.
inline void scaleLikeQt6()
{
#if QT_VERSION_MAJOR < 6
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}

// The font families installed: a static function in Qt 6, an instance's in Qt 5.
inline QStringList installedFontFamilies()
{
#if QT_VERSION_MAJOR < 6
    return QFontDatabase().families();
#else
    return QFontDatabase::families();
#endif
}

// Asks for the window to have the focus. Qt 5's Wayland plugin cannot ask
// (Qt 6's asks the compositor) and would print a warning for nothing.
inline void activate(QWidget& window)
{
#if QT_VERSION_MAJOR < 6
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
#endif
    window.activateWindow();
}

// Where a mouse or enter event happened, in its receiver's coordinates:
// localPos() in Qt 5, position() in Qt 6.
template <typename PointerEvent>
QPointF position(const PointerEvent& event)
{
#if QT_VERSION_MAJOR < 6
    return event.localPos();
#else
    return event.position();
#endif
}

} // namespace qt_compat
