#include "Text.h"

#include "compat/QtCompat.h"

namespace {
bool isTrimmed(QChar c) { return c.unicode() <= u' '; }
}

QString trimControls(const QString& text)
{
    qt_compat::Size first = 0;
    qt_compat::Size last = text.size();
    while (first < last && isTrimmed(text[first]))
        ++first;
    while (last > first && isTrimmed(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
