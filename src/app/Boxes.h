#pragma once

#include <QString>

class QWidget;

// Both boxes carry the application title as their caption; the main window
// keeps a caption of its own.

// The message box: the text unchanged, no icon, one default "OK" button that
// Enter, Esc and the close button all answer. Modal; returns once closed.
void showMessage(QWidget* window, const QString& text);

// The error box for a failure that ends a command: the failure's text with a
// full stop added when it ends above '.', an error icon and one OK button.
// Modal; returns once closed.
void showErrorBox(QWidget* window, const QString& failureText);
