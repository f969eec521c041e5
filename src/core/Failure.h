#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// A failure that ends the running command and reaches the user in the error box.
// The message is UTF-8 and already in the words the user sees.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the running command without showing anything: the user has been told
// already, or there was nothing to do.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "silent abort"; }
};
