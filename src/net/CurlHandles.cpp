#include "CurlHandles.h"

#include "core/Failure.h"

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

CurlShare::CurlShare(const CurlApi& api) : share_(api.share_init(), Cleanup{&api})
{
    if (!share_)
        throw Failure(api.easy_strerror(CURLE_FAILED_INIT));
    for (const curl_lock_data what :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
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
