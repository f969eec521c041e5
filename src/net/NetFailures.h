#pragma once

#include "ChunkedFraming.h"
#include "ReplyHeaderReader.h"

#include <cstddef>
#include <optional>
#include <string>

// The table that turns what a transfer came to into the text the user sees
// (the fixed texts are in core/Messages.h). Socket failures read "Socket
// Error # <code>", a line break and the code's text, with the Windows
// Sockets numbers (11001 for an unknown host, 10061 for a refused
// connection, ...) on every platform.

// What a transfer came to, all of it about the connection it ended on: what
// an address tried before, or a connection given up for a resend, met is
// never part of it.
struct TransferFacts {
    int result = 0; // libcurl's CURLcode
    // The system's error on that connection (an errno; on Windows, the
    // Windows Sockets code), 0 for none. Where no connection stood, the error
    // of the last address tried.
    int socketError = 0;
    // How far the final reply's header section came, and its body's framing.
    ReplyProgress reply{};
    // How far a chunked body came, as its bytes showed it before libcurl
    // decoded them.
    ChunkedProgress chunks{};
    // libcurl's account of the failure, with the TLS library's own reason
    // when the TLS library failed; empty when there was none.
    std::string account{};
};

// The failure a transfer ends in, in the user's words; nothing when it
// delivered a reply to read: a body that the server's close ends (short of
// its Content-Length, or framed by the close) is such a reply, unless it is
// chunked, whose last chunk says where it ends; and so is a chunked body
// whose last chunk came before libcurl gave up on a trailer line too long
// for it to keep, unless that line was longer than a header line may be.
std::optional<std::string> failureOf(const TransferFacts& facts);

// A reply body past `bound` bytes: "解析服务返回的数据过大（超过 64 KiB），已停止接收"
// for a bound of 64 KiB.
std::string replyTooLargeText(std::size_t bound);

// The time-out failure: nothing could be sent or received for too long.
std::string timedOutText();
