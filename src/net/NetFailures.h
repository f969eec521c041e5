#pragma once

#include "CurlApi.h"

#include <string>

// What the transfer had seen of the reply when libcurl gave up.
struct ReplyProgress {
    bool headerComplete = false; // the final reply's header section ended
    bool chunked = false;        // ... and announced a chunked body
};

// The text for a socket failure: "Socket Error # <code>", a line break, and
// the code's text. `osError` is the system's errno; codes are numbered as the
// program has always shown them (10061 for a refused connection, ...), on
// every platform.
std::string socketErrorText(int osError);

// Whether libcurl's result still delivered a usable reply: a body shorter than
// its Content-Length, ended by the server's close, is accepted.
bool isComplete(CURLcode result, const ReplyProgress& progress);

// The message the user sees for a transfer that libcurl ended with `result`.
// `detail` is libcurl's error buffer, `osError` the last system errno.
std::string transferFailureText(CURLcode result, int osError, const std::string& detail,
                                const ReplyProgress& progress);
