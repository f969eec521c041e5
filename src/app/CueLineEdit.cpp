/*
 * Keeps the cue in a field of its own and passes it to Qt's placeholder, or an empty one, whenever
 * the cue or the focus changes.
 */
#include "CueLineEdit.h"

#include <limits>

CueLineEdit::CueLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // QLineEdit otherwise cuts text at 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
}

void CueLineEdit::setCueText(const QString& text)
{
    cueText_ = text;
    showCueUnlessFocused();
}

void CueLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    showCueUnlessFocused();
}

void CueLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    showCueUnlessFocused();
}

void CueLineEdit::showCueUnlessFocused()
{
    setPlaceholderText(hasFocus() ? QString() : cueText_);
}
