#pragma once

#include <QPlainTextEdit>

// A multi-line edit whose border is drawn the way the style draws a line
// edit's. The style's plain frame line lies on the widget's outermost logical
// pixel; at a fractional scale (125 %, 150 %) the widget starts half a device
// pixel into a pixel, and the left, top and bottom lines fall outside what it
// may paint. The line-edit border is drawn half a pixel inside with
// antialiasing and stays whole at every scale, and the memo then matches the
// window's single-line edits.
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void paintBorder();
};
