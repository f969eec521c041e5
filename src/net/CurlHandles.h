#pragma once

#include "CurlApi.h"

#include <string>
#include <vector>

// Owns one libcurl easy handle. Every option is checked: a refused option is a
// failure, never silently ignored.
class CurlEasy {
public:
    explicit CurlEasy(const CurlApi& api);
    ~CurlEasy();
    CurlEasy(CurlEasy&& other) noexcept;
    CurlEasy& operator=(CurlEasy&& other) noexcept;
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    template <typename Value>
    void set(CURLoption option, Value value)
    {
        check(api_->easy_setopt(handle_, option, value));
    }

    CURLcode perform() { return api_->easy_perform(handle_); }

    template <typename Value>
    Value info(CURLINFO what) const
    {
        Value value{};
        check(api_->easy_getinfo(handle_, what, &value));
        return value;
    }

    const CurlApi& api() const { return *api_; }

private:
    void check(CURLcode code) const;

    const CurlApi* api_;
    CURL* handle_;
};

// Owns a libcurl string list (header lines, connect-to rules).
class CurlList {
public:
    CurlList(const CurlApi& api, const std::vector<std::string>& lines);
    ~CurlList();
    CurlList(CurlList&& other) noexcept;
    CurlList& operator=(CurlList&& other) noexcept;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;

    curl_slist* get() const { return list_; }

private:
    const CurlApi* api_;
    curl_slist* list_ = nullptr;
};
