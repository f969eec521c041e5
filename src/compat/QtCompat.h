#pragma once

// Where Qt 5.15 and Qt 6 differ, the one place that says so. The Windows
// build is on Qt 5.15, the last Qt that runs on Windows 7; the Linux build is
// on Qt 6. Everything else in the program and its tests is written once, for
// both.

#include <QtGlobal>
#include <QString>

#include <cstddef>
#include <utility>

namespace qt_compat {
// Lengths and indices of Qt's containers: int in Qt 5, qsizetype in Qt 6.
using Size = decltype(std::declval<QString>().size());
} // namespace qt_compat

#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0)
// Qt 6.4's u"..."_s, a QString from a UTF-16 literal, under the name Qt 6
// gives it, so that `using namespace Qt::StringLiterals;` reads the same.
// Every character as written, as in Qt 6: not Qt 5's fromUtf16, which takes
// a leading U+FEFF for a byte-order mark and drops it, and a leading U+FFFE
// for the other byte order's and swaps every character.
QT_BEGIN_NAMESPACE
namespace Qt {
inline namespace Literals {
inline namespace StringLiterals {
inline QString operator""_s(const char16_t* text, std::size_t size)
{
    return QString(reinterpret_cast<const QChar*>(text), static_cast<int>(size));
}
} // namespace StringLiterals
} // namespace Literals
} // namespace Qt
QT_END_NAMESPACE
#endif

// QIconEngine::availableSizes() is const in Qt 5, not in Qt 6: an engine that
// overrides it writes `QList<QSize> availableSizes(...) QT5_CONST override`.
#if QT_VERSION_MAJOR < 6
#define QT5_CONST const
#else
#define QT5_CONST
#endif
