#pragma once

#include "net/HttpClient.h"

#include <cstddef>
#include <string>

// The largest resolver reply the window takes. A resolver's reply is three
// short texts; the bound keeps the largest reply quick to lay out: the memo
// wraps a link with no break opportunity in time that grows with the square
// of its length (a second at 128 K characters, a quarter of one at 64 K).
inline constexpr std::size_t kLargestReplyBytes = 64 * 1024;

// Where the window sends links and how its HTTP client connects. The shipped
// program uses the built-in settings; tests hand in their own server.
struct ResolverSettings {
    std::string origin; // "https://host", no port, no trailing slash
    HttpClientSettings http{.maxBodyBytes = kLargestReplyBytes};

    static ResolverSettings builtIn();
};
