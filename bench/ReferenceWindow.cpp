#include "ReferenceWindow.h"

#include "app/WindowLook.h"
#include "ui_ReferenceWindow.h"

std::unique_ptr<QWidget> referenceWindow(bool sameFont)
{
    auto window = std::make_unique<QWidget>();
    Ui::ReferenceWindow design;
    design.setupUi(window.get());
    if (sameFont)
        window->setFont(windowFont());
    window->setFixedSize(window->size());
    return window;
}
