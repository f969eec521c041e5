#pragma once

// The benchmarks' reference window: a bare QWidget with the program's nine
// widgets at their places, with their texts, in the program's font
// (`sameFont`) or in Qt's default one. The widgets the click benchmark needs
// carry the program's object names.
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>

inline std::unique_ptr<QWidget> referenceWindow(bool sameFont)
{
    auto window = std::make_unique<QWidget>();
    if (sameFont) {
        QFont font(QStringLiteral("Noto Serif CJK SC"));
        font.setPixelSize(12);
        window->setFont(font);
    }
    window->setWindowTitle(QStringLiteral("MoxelUrl解析(作者Bulmar,Quenta专版)"));
    window->setFixedSize(655, 268);
    const auto place = [&](QWidget* widget, int x, int y, int w, int h) { widget->setGeometry(x, y, w, h); };
    place(new QLabel(QStringLiteral("Pan链接"), window.get()), 33, 27, 42, 12);
    place(new QLabel(QStringLiteral("文件内容"), window.get()), 27, 60, 48, 12);
    place(new QLabel(QStringLiteral("真实下载链接"), window.get()), 3, 91, 72, 12);
    auto* source = new QLineEdit(window.get());
    source->setPlaceholderText(QStringLiteral("请输入/粘贴链接地址"));
    place(source, 83, 24, 486, 20);
    auto* parse = new QPushButton(QStringLiteral("解析"), window.get());
    parse->setObjectName(QStringLiteral("btn_Parse"));
    place(parse, 575, 54, 75, 25);
    place(new QPushButton(QStringLiteral("复制"), window.get()), 575, 85, 75, 25);
    auto* name = new QLineEdit(window.get());
    name->setPlaceholderText(QStringLiteral("请输入链接地址"));
    name->setReadOnly(true);
    name->setObjectName(QStringLiteral("edtFileName"));
    place(name, 83, 57, 486, 20);
    place(new QPushButton(QStringLiteral("粘贴"), window.get()), 575, 22, 75, 25);
    auto* memo = new QPlainTextEdit(window.get());
    memo->setObjectName(QStringLiteral("edtFileUrl"));
    place(memo, 83, 87, 486, 173);
    return window;
}

