#pragma once

#include <QString>

// Removes every character up to U+0020 (space and the control characters) from
// both ends. Other white space such as U+00A0, U+3000 or U+FEFF stays.
QString trimControls(const QString& text);

// The error box's rule: a message whose last character lies above U+002E ('.')
// gets a full stop; one that ends in '.', ',', '-', ')', a space or the like,
// or an empty one, stays as it is.
QString withFullStop(const QString& message);
