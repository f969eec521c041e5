#pragma once

// The reference window's stand-in for the program's cue-text edit: a plain
// QLineEdit under the same name, its cue text Qt's own placeholder.
#include <QLineEdit>

class CueLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    void setCueText(const QString& text) { setPlaceholderText(text); }
};
