#pragma once

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Answers the program's modal boxes while a test clicks: each box that shows is
// recorded and then closed with the given key, as a user would.
class BoxWatcher : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        bool okIsDefault;
        Qt::CursorShape ownerCursor; // the pointer over the main window meanwhile
        QRect frame;
        QAccessible::Role accessibleRole; // what a screen reader is told the box is
        QStringList accessibleTexts;      // ... and the names of what it holds
    };

    explicit BoxWatcher(QWidget* owner, Qt::Key closeWith = Qt::Key_Return) : owner_(owner), closeWith_(closeWith)
    {
        connect(&timer_, &QTimer::timeout, this, &BoxWatcher::check);
        timer_.start(5);
    }

    const QList<Seen>& seen() const { return seen_; }

private:
    static QStringList accessibleTexts(QAccessibleInterface* box)
    {
        QStringList texts{box->text(QAccessible::Name)};
        for (int i = 0; i < box->childCount(); ++i) {
            if (box->child(i)->role() == QAccessible::StaticText && !box->child(i)->text(QAccessible::Name).isEmpty())
                texts << box->child(i)->text(QAccessible::Name);
        }
        return texts;
    }

    void check()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == handled_)
            return;
        handled_ = box;
        QStringList buttons;
        for (const QAbstractButton* button : box->buttons())
            buttons << button->text();
        const bool okIsDefault = box->defaultButton() && box->defaultButton()->text() == QLatin1String("OK");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        seen_.append({box->windowTitle(), box->text(), box->icon(), buttons, okIsDefault, owner_->cursor().shape(),
                      box->frameGeometry(), accessible->role(), accessibleTexts(accessible)});
        QTest::keyClick(box, closeWith_);
    }

    QWidget* owner_;
    Qt::Key closeWith_;
    QTimer timer_;
    QPointer<QMessageBox> handled_;
    QList<Seen> seen_;
};
