#include "ReferenceWindow.h"

#include "app/WindowFont.h"
#include "ui_Main.h" // with the stand-ins of standins/app/

std::unique_ptr<QWidget> referenceWindow(bool sameFont)
{
    auto window = std::make_unique<QWidget>();
    Ui::TForm1 design;
    design.setupUi(window.get());
    if (sameFont)
        window->setFont(windowFont());
    window->setFixedSize(window->size());
    return window;
}
