#pragma once

#include "ResolverSettings.h"
#include "net/HttpClient.h"
#include "ui_Main.h"

#include <QWidget>

// The program's one window: the share link, the file's name and its direct
// download link, with the Paste, Parse and Copy commands.
class TForm1 : public QWidget, private Ui::TForm1 {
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

    const std::string resolverOrigin_;
    bool centred_ = false;
    // Lives as long as the window: its cookies and open connection serve
    // every later request of the run.
    HttpClient httpCli;
};
