#include "MemoEdit.h"

#include <QPainter>
#include <QStyleOptionFrame>

MemoEdit::MemoEdit(QWidget* parent) : QPlainTextEdit(parent) {}

bool MemoEdit::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // The edit's own paint event: its border. The text is the viewport's.
        paintBorder();
        return true;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update(); // the border shows the focus, as a line edit's does
        break;
    default:
        break;
    }
    return QPlainTextEdit::event(event);
}

void MemoEdit::paintBorder()
{
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = frameWidth();
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}
