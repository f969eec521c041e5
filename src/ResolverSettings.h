#pragma once

#include "net/HttpClient.h"

#include <string>

// Where the window sends links and how its HTTP client connects. The shipped
// program uses the built-in settings; tests hand in their own server.
struct ResolverSettings {
    std::string origin; // "https://host", no port, no trailing slash
    HttpClientSettings http{};

    static ResolverSettings builtIn();
};
