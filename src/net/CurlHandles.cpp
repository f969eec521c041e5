#include "CurlHandles.h"

#include "core/Failure.h"

#include <utility>

CurlEasy::CurlEasy(const CurlApi& api) : api_(&api), handle_(api.easy_init())
{
    if (!handle_)
        throw Failure(api.easy_strerror(CURLE_FAILED_INIT));
}

CurlEasy::~CurlEasy()
{
    if (handle_)
        api_->easy_cleanup(handle_);
}

CurlEasy::CurlEasy(CurlEasy&& other) noexcept
    : api_(other.api_), handle_(std::exchange(other.handle_, nullptr))
{
}

CurlEasy& CurlEasy::operator=(CurlEasy&& other) noexcept
{
    std::swap(api_, other.api_);
    std::swap(handle_, other.handle_);
    return *this;
}

void CurlEasy::check(CURLcode code) const
{
    if (code != CURLE_OK)
        throw Failure(api_->easy_strerror(code));
}

CurlList::CurlList(const CurlApi& api, const std::vector<std::string>& lines) : api_(&api)
{
    for (const std::string& line : lines) {
        curl_slist* longer = api.slist_append(list_, line.c_str());
        if (!longer) {
            api.slist_free_all(list_);
            throw Failure(api.easy_strerror(CURLE_OUT_OF_MEMORY));
        }
        list_ = longer;
    }
}

CurlList::~CurlList()
{
    if (list_)
        api_->slist_free_all(list_);
}

CurlList::CurlList(CurlList&& other) noexcept
    : api_(other.api_), list_(std::exchange(other.list_, nullptr))
{
}

CurlList& CurlList::operator=(CurlList&& other) noexcept
{
    std::swap(api_, other.api_);
    std::swap(list_, other.list_);
    return *this;
}
