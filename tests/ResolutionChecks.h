#pragma once

// Resolutions driven through the window as a user does them, shared by the
// window's tests here and the Windows build's under Wine.
#include "BoxWatcher.h"
#include "Main.h"
#include "fixtures/FailedResolutions.h"
#include "compat/QtCompat.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace resolution_checks {

using namespace Qt::StringLiterals;

// Types `link`, presses the parse button and reads both result fields as
// "<file name> | <download link>".
inline QString resolve(TForm1& window, const QString& link)
{
    window.findChild<QLineEdit*>(u"edtSourceUrl"_s)->setText(link);
    QTest::mouseClick(window.findChild<QPushButton*>(u"btn_Parse"_s), Qt::LeftButton);
    return window.findChild<QLineEdit*>(u"edtFileName"_s)->text() + u" | "_s
        + window.findChild<QPlainTextEdit*>(u"edtFileUrl"_s)->toPlainText();
}

// One row per failed resolution: "failure" indexes failedResolutions().
inline void addFailedResolutionRows()
{
    QTest::addColumn<int>("failure");
    const std::vector<FailedResolution> failures = failedResolutions();
    for (std::size_t i = 0; i < failures.size(); ++i)
        QTest::newRow(failures[i].name.c_str()) << int(i);
}

// Three resolutions in `window`, whose resolver answers with
// repliesAround(failure): the box says why the second failed, both fields keep
// the first result, the pointer comes back, and the third goes through.
inline void checkResultsKeptOnFailure(TForm1& window, const FailedResolution& failure)
{
    const BoxWatcher boxes(&window);
    QCOMPARE(resolve(window, u"https://pan.example/s/1"_s), u"first.zip | https://d.example/1"_s);
    QCOMPARE(resolve(window, u"https://pan.example/s/2"_s), u"first.zip | https://d.example/1"_s);
    QCOMPARE(boxes.seen().size(), 1);
    const BoxWatcher::Seen& box = boxes.seen()[0];
    QCOMPARE(box.title, u"Dravik Url解析"_s);
    const QString text = QString::fromStdString(failure.boxText);
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        failure.textIsPattern ? text : QRegularExpression::escape(text)));
    QVERIFY2(expected.match(box.text).hasMatch(), qPrintable(box.text));
    QCOMPARE(box.icon, failure.dataError ? QMessageBox::NoIcon : QMessageBox::Critical);
    // The busy pointer stays while the data-error box is open; a failure
    // restores the default pointer before the error box shows.
    QCOMPARE(box.ownerCursor, failure.dataError ? Qt::BitmapCursor : Qt::ArrowCursor);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.findChild<QPlainTextEdit*>(u"edtFileUrl"_s)->viewport()->cursor().shape(), Qt::IBeamCursor);

    QCOMPARE(resolve(window, u"https://pan.example/s/next"_s), u"next.zip | https://d.example/next"_s);
    QCOMPARE(boxes.seen().size(), 1);
}

} // namespace resolution_checks
