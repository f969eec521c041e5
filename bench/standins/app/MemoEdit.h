#pragma once

// The reference window's stand-in for the program's memo: a plain
// QPlainTextEdit under the same name.
#include <QPlainTextEdit>

class MemoEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
};
