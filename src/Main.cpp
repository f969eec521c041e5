/*
 * Builds the main window from its design and carries out its three button commands. Each click
 * slot does its work inside runCommand, where exceptions thrown further down end, so ParseUrl can
 * stop at any point by throwing. A Parse click takes the link through the request builder, the
 * HTTP client and the reply reader, and the result lands in the name and link fields, from which
 * Copy later takes the link. The request runs on the window's own thread, so no other event is
 * handled until it returns.
 */
#include "Main.h"

#include "app/Boxes.h"
#include "app/BusyPointer.h"
#include "app/Centring.h"
#include "app/CommandRunner.h"
#include "app/ProgramIcon.h"
#include "app/WindowFont.h"
#include "core/Failure.h"
#include "core/Messages.h"
#include "core/ResolverReply.h"
#include "core/ResolverRequest.h"
#include "core/Text.h"
#include "ui_Main.h"

#include <QLabel>
#include <QPalette>
#include <QShowEvent>

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

// The system's button-face colour as the widget's background.
void useButtonFaceBackground(QWidget* widget)
{
    QPalette palette = widget->palette();
    const QColor buttonFace = palette.color(QPalette::Button);
    palette.setColor(QPalette::Base, buttonFace);
    palette.setColor(QPalette::Window, buttonFace);
    widget->setPalette(palette);
}

// Widens a right-aligned label to the left until its whole text fits, so that
// its right edge stays where it was whatever the font's glyph widths.
void fitToTextKeepingRightEdge(QLabel* label)
{
    QRect area = label->geometry();
    const int needed = label->sizeHint().width();
    // QRect::right() is left + width - 1, hence the + 1: with left 10, width 50 and 60 needed,
    // right is 59 and the new left is 0, which gives a width of 60.
    if (needed > area.width())
        area.setLeft(area.right() + 1 - needed);
    label->setGeometry(area);
}

} // namespace

TForm1::TForm1(ResolverSettings resolver, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint
                          // a single border on Windows: fixed size leaves no sizing frame
                          | Qt::MSWindowsFixedSizeDialogHint)
    , resolverOrigin_(std::move(resolver.origin))
    , httpCli(std::move(resolver.http))
{
    Ui::TForm1 design;
    design.setupUi(this);
    // The design object ends with this constructor, while its widgets live on as children of the
    // window. The members are null until this call, so it must come before their first use.
    takeMembers(design);
    setFont(windowFont());
    // Must follow setFont: the size hint is measured in the label's current font.
    for (QLabel* label : {Label1, Label2, Label3})
        fitToTextKeepingRightEdge(label);
    setWindowIcon(programIcon());
    setFixedSize(size());
    useButtonFaceBackground(this);
    useButtonFaceBackground(edtFileName);
    useButtonFaceBackground(edtFileUrl);

    connect(btnPaster, &QPushButton::clicked, this, &TForm1::btnPasterClick);
    connect(btn_Parse, &QPushButton::clicked, this, &TForm1::btn_ParseClick);
    connect(btn_Copy, &QPushButton::clicked, this, &TForm1::btn_CopyClick);
    edtSourceUrl->setFocus();
}

void TForm1::takeMembers(const Ui::TForm1& design)
{
    Label1 = design.Label1;
    Label2 = design.Label2;
    Label3 = design.Label3;
    edtSourceUrl = design.edtSourceUrl;
    btn_Parse = design.btn_Parse;
    btn_Copy = design.btn_Copy;
    edtFileName = design.edtFileName;
    btnPaster = design.btnPaster;
    edtFileUrl = design.edtFileUrl;
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once the window has its frame, which counts in its size for centring.
    if (!event->spontaneous() && !centred_) {
        // Done at the first show only, so a window the user has moved stays put when it is hidden
        // and shown again.
        centreOnWorkArea(this, screen());
        centred_ = true;
    }
}

void TForm1::btnPasterClick()
{
    runCommand(this, [this] {
        // Emptied first, so the field holds the clipboard's text alone.
        edtSourceUrl->clear();
        edtSourceUrl->setFocus();
        edtSourceUrl->paste();
    });
}

void TForm1::btn_CopyClick()
{
    runCommand(this, [this] {
        // Copying takes only the selection, so the whole text is selected first and stays selected
        // afterwards.
        edtFileUrl->selectAll();
        edtFileUrl->copy();
    });
}

void TForm1::btn_ParseClick()
{
    runCommand(this, [this] {
        // A link that is empty after trimming ends the command without a box or a request.
        const QString link = trimControls(edtSourceUrl->text());
        if (link.isEmpty())
            throw SilentAbort();
        ParseUrl(link);
    });
}

void TForm1::ParseUrl(const QString& link)
{
    const HttpRequest request = resolverRequest(resolverOrigin_, link);
    // Restores the pointers on every way out, including an exception from the request or the
    // reader.
    const BusyPointer busy(this);
    const ResolverReply reply = readResolverReply(httpCli.get(request));
    if (!reply.isResolved()) {
        // The user is told here, so the abort that follows must be the silent one or a second box
        // would appear. Both fields still hold their earlier contents.
        showMessage(this, QString::fromUtf8(messages::kDataError));
        throw SilentAbort();
    }
    edtFileName->setText(*reply.name);
    QString downUrl = *reply.downUrl;
    // The pairs must go first: "a\r\nb\rc" becomes "a\nb\nc", whereas replacing single '\r' first
    // would turn the pair into two line breaks.
    edtFileUrl->setPlainText(downUrl.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
}
