#pragma once

#include <string>
#include <vector>

// One GET request as the HTTP client sends it: the full URL and the header
// lines, in the order they go on the wire after Host (and Cookie, which the
// client adds itself when earlier replies set cookies).
struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;
};
