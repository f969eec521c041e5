#pragma once

#include <functional>

class QWidget;

// Runs one user command (a click) so that no exception reaches Qt's event
// loop: the silent abort ends it quietly, any other failure shows its text in
// the error box over `window`.
void runCommand(QWidget* window, const std::function<void()>& command) noexcept;
