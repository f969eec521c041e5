// The memo showing the longest link a reply can carry: a link with no break
// opportunity is the slowest text to wrap, in time that grows with the square
// of its length, which is why the client takes no reply past 64 KiB. The
// program's memo (its border drawn its own way) against a plain
// QPlainTextEdit of the same size and settings, each given the text and
// painted, offscreen.
#include "Measure.h"
#include "app/MemoEdit.h"
#include "app/WindowFont.h"
#include "net/HttpClient.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

// As Main.ui sets the memo.
void likeTheWindowsMemo(QPlainTextEdit& memo)
{
    memo.setFont(windowFont());
    memo.resize(486, 173);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

double showing(QPlainTextEdit& memo, const QString& text)
{
    return millisecondsOf([&] {
        memo.setPlainText(text);
        memo.repaint();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MemoEdit program;
    QPlainTextEdit reference;
    for (QPlainTextEdit* memo : {static_cast<QPlainTextEdit*>(&program), &reference}) {
        likeTheWindowsMemo(*memo);
        memo->show();
    }

    printHeader();
    const std::size_t bound = HttpClientSettings{}.maxBodyBytes;
    for (const std::size_t length : {bound / 4, bound, bound * 2, bound * 4}) {
        const QString link(qsizetype(length), u'x');
        const QString breakable = QStringLiteral("https://d.example.com/f/").repeated(qsizetype(length / 24));
        const auto [programMs, referenceMs] = medians(5, [&] { showing(program, link); program.clear(); },
                                                      [&] { showing(reference, link); reference.clear(); });
        const std::string name = "a link of " + std::to_string(length / 1024) + " K characters, no break";
        printRow(name.c_str(), programMs, referenceMs);
        const auto [programBreakable, referenceBreakable] =
            medians(5, [&] { showing(program, breakable); program.clear(); },
                    [&] { showing(reference, breakable); reference.clear(); });
        printRow("  the same length with slashes", programBreakable, referenceBreakable);
    }
}
