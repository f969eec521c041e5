#pragma once

#include "ReplyHeaderReader.h"

#include <cstddef>
#include <string>

// The table that turns libcurl's results and the system's socket errors into
// the texts the user sees (the fixed ones are in core/Messages.h). Socket
// failures read "Socket Error # <code>", a line break and the code's text,
// with the Windows Sockets numbers (11001 for an unknown host, 10061 for a
// refused connection, ...) on every platform.

// A reply body past `bound` bytes: "解析服务返回的数据过大（超过 64 KiB），已停止接收"
// for a bound of 64 KiB.
std::string replyTooLargeText(std::size_t bound);

// The time-out failure: nothing could be sent or received for too long.
std::string timedOutText();

// Whether libcurl ended a transfer because the server closed the connection:
// with TLS close_notify, or without it, which libcurl 8 with OpenSSL 3.5
// reports as an error where libcurl 7.88 read it as the end.
bool endsWithTheServersClose(int result, const std::string& detail);

// The message for a transfer that libcurl ended with `result` (a CURLcode).
// `detail` is libcurl's error buffer, `osError` the transfer's last system
// errno.
std::string transferFailureText(int result, int osError, const std::string& detail, const ReplyProgress& progress);
