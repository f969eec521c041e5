#pragma once

#include "ResolverSettings.h"
#include "net/HttpClient.h"

#include <QWidget>

#include <string>

class CueLineEdit;
class MemoEdit;
class QLabel;
class QPushButton;
namespace Ui {
class TForm1;
}

// The program's one window: the share link, the file's name and its direct
// download link, with the Paste, Parse and Copy commands.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(ResolverSettings resolver = ResolverSettings::builtIn(), QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void btnPasterClick();
    void btn_ParseClick();
    void btn_CopyClick();

private:
    void ParseUrl(const QString& link);
    void takeMembers(const Ui::TForm1& design);

    // Made from Main.ui, where each has the same objectName, and owned by the window.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    CueLineEdit* edtSourceUrl = nullptr;
    QPushButton* btn_Parse = nullptr;
    QPushButton* btn_Copy = nullptr;
    CueLineEdit* edtFileName = nullptr;
    QPushButton* btnPaster = nullptr;
    MemoEdit* edtFileUrl = nullptr;

    const std::string resolverOrigin_;
    bool centred_ = false;
    // Lives as long as the window: its cookies and open connection serve
    // every later request of the run.
    HttpClient httpCli;
};
