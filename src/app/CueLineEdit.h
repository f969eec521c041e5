#pragma once

#include <QLineEdit>

// A single-line edit whose cue text shows greyed only while the edit is empty
// and does not have the focus (QLineEdit alone keeps showing it while
// focused). It has no length limit.
class CueLineEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString cueText READ cueText WRITE setCueText)

public:
    explicit CueLineEdit(QWidget* parent = nullptr);

    QString cueText() const { return cueText_; }
    void setCueText(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showCueUnlessFocused();

    QString cueText_;
};
