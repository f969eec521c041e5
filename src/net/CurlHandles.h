#pragma once

#include "CurlApi.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace curl_types {

// libcurl numbers each option by the kind of value it takes (CURLOPTTYPE_*),
// and each piece of information by the kind it gives (CURLINFO_*): the
// values that go through its varargs are checked against these at compile
// time, and converted to exactly the type libcurl reads.
constexpr int optionKind(CURLoption option) { return option / 10000 * 10000; }
template <CURLoption Option>
concept TakesLong = optionKind(Option) == CURLOPTTYPE_LONG;
template <CURLoption Option>
concept TakesPointer = optionKind(Option) == CURLOPTTYPE_OBJECTPOINT;

// The callback type of each callback option the client sets.
template <CURLoption Option> struct Callback;
template <> struct Callback<CURLOPT_HEADERFUNCTION> { using type = curl_write_callback; };
template <> struct Callback<CURLOPT_WRITEFUNCTION> { using type = curl_write_callback; };
template <> struct Callback<CURLOPT_XFERINFOFUNCTION> { using type = curl_xferinfo_callback; };
template <> struct Callback<CURLOPT_DEBUGFUNCTION> { using type = curl_debug_callback; };
template <> struct Callback<CURLOPT_SSL_CTX_FUNCTION> { using type = curl_ssl_ctx_callback; };
template <> struct Callback<CURLOPT_SOCKOPTFUNCTION> { using type = curl_sockopt_callback; };
template <> struct Callback<CURLOPT_RESOLVER_START_FUNCTION> { using type = curl_resolver_start_callback; };

template <CURLINFO What>
using InfoType = std::conditional_t<(What & CURLINFO_TYPEMASK) == CURLINFO_LONG, long,
                 std::conditional_t<(What & CURLINFO_TYPEMASK) == CURLINFO_OFF_T, curl_off_t, void>>;

} // namespace curl_types

// Owns one libcurl easy handle; move-only. Every option is checked: a refused
// option is a failure, never silently ignored.
class CurlEasy {
public:
    explicit CurlEasy(const CurlApi& api);

    template <CURLoption Option>
        requires curl_types::TakesLong<Option>
    void set(long value)
    {
        check(api().easy_setopt(handle_.get(), Option, value));
    }

    // Strings, buffers, lists and callback data: libcurl reads them all as a
    // plain pointer.
    template <CURLoption Option, typename Pointee>
        requires curl_types::TakesPointer<Option>
    void set(Pointee* value)
    {
        check(api().easy_setopt(handle_.get(), Option, static_cast<void*>(const_cast<std::remove_const_t<Pointee>*>(value))));
    }

    template <CURLoption Option>
        requires curl_types::TakesPointer<Option>
    void set(std::nullptr_t)
    {
        set<Option>(static_cast<void*>(nullptr));
    }

    template <CURLoption Option>
    void set(typename curl_types::Callback<Option>::type callback)
    {
        check(api().easy_setopt(handle_.get(), Option, callback));
    }

    CURL* get() const { return handle_.get(); }

    template <CURLINFO What>
    curl_types::InfoType<What> info() const
    {
        curl_types::InfoType<What> value{};
        check(api().easy_getinfo(handle_.get(), What, &value));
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

// Owns a libcurl multi handle, which runs the client's requests one at a
// time and keeps their open connections and looked-up addresses for the
// next. Move-only.
class CurlMulti {
public:
    explicit CurlMulti(const CurlApi& api);

    // Runs the transfer of `easy` to its end, waiting in the system's poll at
    // most a second at a time, so that the progress function is called at
    // least once a second: what curl_easy_perform does, without making and
    // freeing a multi handle of its own for every request.
    CURLcode perform(const CurlEasy& easy);

private:
    struct Cleanup {
        const CurlApi* api;
        void operator()(CURLM* multi) const { api->multi_cleanup(multi); }
    };

    const CurlApi& api() const { return *multi_.get_deleter().api; }
    void check(CURLMcode code) const;

    std::unique_ptr<CURLM, Cleanup> multi_;
};

// Owns a libcurl share handle: what one request's handle leaves for the next
// one's (cookies and TLS sessions), and nothing else. Move-only; the easy
// handles that use it must be gone before it is.
class CurlShare {
public:
    explicit CurlShare(const CurlApi& api);

    CURLSH* get() const { return share_.get(); }

private:
    struct Cleanup {
        const CurlApi* api;
        void operator()(CURLSH* share) const { api->share_cleanup(share); }
    };

    std::unique_ptr<CURLSH, Cleanup> share_;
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
