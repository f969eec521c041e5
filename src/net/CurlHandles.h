#pragma once

#include "CurlApi.h"

#include <memory>
#include <string>
#include <vector>

// Owns one libcurl easy handle; move-only. Every option is checked: a refused
// option is a failure, never silently ignored.
class CurlEasy {
public:
    explicit CurlEasy(const CurlApi& api);

    template <typename Value>
    void set(CURLoption option, Value value)
    {
        check(api().easy_setopt(handle_.get(), option, value));
    }

    CURLcode perform() { return api().easy_perform(handle_.get()); }

    template <typename Value>
    Value info(CURLINFO what) const
    {
        Value value{};
        check(api().easy_getinfo(handle_.get(), what, &value));
        return value;
    }

    const CurlApi& api() const { return *handle_.get_deleter().api; }

private:
    struct Cleanup {
        const CurlApi* api;
        void operator()(CURL* handle) const { api->easy_cleanup(handle); }
    };

    void check(CURLcode code) const;

    std::unique_ptr<CURL, Cleanup> handle_;
};

// Owns a libcurl string list (header lines, connect-to rules); move-only.
class CurlList {
public:
    CurlList(const CurlApi& api, const std::vector<std::string>& lines);

    curl_slist* get() const { return list_.get(); }

private:
    struct FreeAll {
        const CurlApi* api;
        void operator()(curl_slist* list) const { api->slist_free_all(list); }
    };

    std::unique_ptr<curl_slist, FreeAll> list_;
};
