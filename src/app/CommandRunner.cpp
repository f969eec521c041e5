/*
 * Turns whatever a command throws into silence or one error box. Since the function is noexcept,
 * an exception escaping from the error box itself would terminate the program.
 */
#include "CommandRunner.h"

#include "Boxes.h"
#include "core/Failure.h"
#include "core/Messages.h"

#include <QString>

#include <exception>

void runCommand(QWidget* window, const std::function<void()>& command) noexcept
{
    try {
        command();
    } catch (const SilentAbort&) {
    } catch (const std::exception& failure) {
        showErrorBox(window, QString::fromUtf8(failure.what()));
    } catch (...) {
        showErrorBox(window, QString::fromUtf8(messages::kUnknownFailure));
    }
}
