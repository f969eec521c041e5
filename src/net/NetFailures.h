#pragma once

#include "CurlApi.h"

#include <string>

// What the transfer had seen of the reply when libcurl gave up.
struct ReplyProgress {
    bool headerComplete = false; // the final reply's header section ended
    bool chunked = false;        // ... and announced a chunked body
};

// The time-out failure: nothing could be sent or received for too long.
std::string timedOutText();

// Whether libcurl's result still delivered a usable reply: a body shorter than
// its Content-Length, ended by the server's close, is accepted.
bool isComplete(CURLcode result, const ReplyProgress& progress);

// The message the user sees for a transfer that libcurl ended with `result`.
// `detail` is libcurl's error buffer, `osError` the last system errno. Socket
// failures read "Socket Error # <code>", a line break and the code's text,
// with the codes numbered as the program has always shown them (11001 for an
// unknown host, 10061 for a refused connection, ...) on every platform.
std::string transferFailureText(CURLcode result, int osError, const std::string& detail,
                                const ReplyProgress& progress);
