#include "WindowFont.h"

#include "compat/QtGuiCompat.h"

#include <QString>
#include <QStringList>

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
    const QStringList installed = qt_compat::installedFontFamilies();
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
