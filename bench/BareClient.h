#pragma once

// The benchmarks' reference for a resolution: bare libcurl (linked directly),
// one handle, HTTP/1.1, the program's headers, the reply parsed with
// nlohmann/json's DOM.
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

class BareClient {
public:
    BareClient(const char* origin, const std::string& connectTo, const std::filesystem::path& caDirectory,
               const std::filesystem::path& caFile);
    ~BareClient();
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    // The reply's members, from nlohmann/json's DOM.
    nlohmann::json resolve(const std::string& url);

private:
    CURL* handle_;
    curl_slist* connectTo_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
};
