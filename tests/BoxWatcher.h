#pragma once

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
    };

    explicit BoxWatcher(QWidget* owner, Qt::Key closeWith = Qt::Key_Return) : owner_(owner), closeWith_(closeWith)
    {
        connect(&timer_, &QTimer::timeout, this, &BoxWatcher::check);
        timer_.start(5);
    }

    const QList<Seen>& seen() const { return seen_; }

private:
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
        seen_.append({box->windowTitle(), box->text(), box->icon(), buttons, okIsDefault, owner_->cursor().shape(),
                      box->frameGeometry()});
        QTest::keyClick(box, closeWith_);
    }

    QWidget* owner_;
    Qt::Key closeWith_;
    QTimer timer_;
    QPointer<QMessageBox> handled_;
    QList<Seen> seen_;
};
