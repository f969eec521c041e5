#include "CurlHandles.h"

#include "core/Failure.h"

#include <initializer_list>

CurlEasy::CurlEasy(const CurlApi& api) : handle_(api.easy_init(), Cleanup{&api})
{
    if (!handle_)
        throw Failure(api.easy_strerror(CURLE_FAILED_INIT));
}

void CurlEasy::check(CURLcode code) const
{
    if (code != CURLE_OK)
        throw Failure(api().easy_strerror(code));
}

CurlMulti::CurlMulti(const CurlApi& api) : multi_(api.multi_init(), Cleanup{&api})
{
    if (!multi_)
        throw Failure(api.easy_strerror(CURLE_FAILED_INIT));
}

void CurlMulti::check(CURLMcode code) const
{
    if (code != CURLM_OK)
        throw Failure(api().multi_strerror(code));
}

CURLcode CurlMulti::perform(const CurlEasy& easy)
{
    check(api().multi_add_handle(multi_.get(), easy.get()));
    // Taken off again however the transfer ends: the multi handle never
    // points at an easy handle that is gone.
    const auto remove = [this](CURL* handle) { api().multi_remove_handle(multi_.get(), handle); };
    const std::unique_ptr<CURL, decltype(remove)> added(easy.get(), remove);
    for (int running = 1;;) {
        check(api().multi_perform(multi_.get(), &running));
        if (running == 0)
            break;
        check(api().multi_poll(multi_.get(), nullptr, 0, 1000, nullptr));
    }
    int queued = 0;
    while (const CURLMsg* message = api().multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            return message->data.result;
    }
    return CURLE_FAILED_INIT; // libcurl always reports a finished transfer
}

CurlShare::CurlShare(const CurlApi& api) : share_(api.share_init(), Cleanup{&api})
{
    if (!share_)
        throw Failure(api.easy_strerror(CURLE_FAILED_INIT));
    for (const curl_lock_data what : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_SSL_SESSION}) {
        if (const CURLSHcode code = api.share_setopt(share_.get(), CURLSHOPT_SHARE, what); code != CURLSHE_OK)
            throw Failure(api.share_strerror(code));
    }
}

CurlList::CurlList(const CurlApi& api, const std::vector<std::string>& lines) : list_(nullptr, FreeAll{&api})
{
    for (const std::string& line : lines) {
        curl_slist* longer = api.slist_append(list_.get(), line.c_str());
        if (!longer)
            throw Failure(api.easy_strerror(CURLE_OUT_OF_MEMORY));
        // libcurl hands back the list's head: the same node, or the first one
        // for an empty list.
        static_cast<void>(list_.release());
        list_.reset(longer);
    }
}
