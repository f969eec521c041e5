/*
 * Shows the program's modal boxes. Both public functions go through showBox, which keeps a
 * ProgramBox on the stack and returns once it is closed. The box centres itself when shown and
 * answers the copy key with its whole contents as text.
 */
#include "Boxes.h"

#include "Centring.h"
#include "core/Messages.h"
#include "core/Text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A modal box centred on the work area of its window's monitor. Ctrl+C puts
// the whole box on the clipboard as plain text, so that a user can paste an
// error into a report.
class ProgramBox final : public QMessageBox {
public:
    ProgramBox(QWidget* window, QMessageBox::Icon icon, const QString& text)
        : QMessageBox(icon, QString::fromUtf8(messages::kApplicationTitle), text, QMessageBox::NoButton, window)
    {
        // Keeps Qt from detecting markup: a text containing "<b>" is shown as written.
        setTextFormat(Qt::PlainText);
        QPushButton* ok = addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        setDefaultButton(ok);
        setEscapeButton(ok);
    }

    QString clipboardText() const
    {
        const QString rule = QStringLiteral("---------------------------\n");
        QString buttonCaptions;
        for (const QAbstractButton* button : buttons())
            buttonCaptions += button->text() + QStringLiteral("   ");
        // Caption, text and button captions in turn, with a rule before, between and after them.
        return rule + windowTitle() + u'\n' + rule + text() + u'\n' + rule + buttonCaptions + u'\n' + rule;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(clipboardText());
            // The base class must not see this key, or its own copy handling could replace the
            // text just set.
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        // Runs after the base handler, so that the box has its final size; a box without a parent
        // uses its own screen.
        centreOnWorkArea(this, parentWidget() ? parentWidget()->screen() : screen());
    }
};

void showBox(QWidget* window, QMessageBox::Icon icon, const QString& text)
{
    ProgramBox box(window, icon, text);
    box.exec();
}

} // namespace

void showMessage(QWidget* window, const QString& text) { showBox(window, QMessageBox::NoIcon, text); }

void showErrorBox(QWidget* window, const QString& failureText)
{
    showBox(window, QMessageBox::Critical, withFullStop(failureText));
}
