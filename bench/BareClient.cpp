#include "BareClient.h"

#include "core/ResolverRequest.h"

#include <stdexcept>

namespace {

std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

} // namespace

BareClient::BareClient(const char* origin, const std::string& connectTo, const std::filesystem::path& caDirectory,
                       const std::filesystem::path& caFile)
    : handle_(curl_easy_init())
{
    connectTo_ = curl_slist_append(nullptr, connectTo.c_str());
    for (const std::string& header : resolverRequest(origin, QStringLiteral("x")).headers)
        headers_ = curl_slist_append(headers_, header.c_str());
    curl_easy_setopt(handle_, CURLOPT_CONNECT_TO, connectTo_);
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // As narrow strings, which libcurl copies (a Windows path's own are wide).
    curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.string().c_str());
    curl_easy_setopt(handle_, CURLOPT_CAPATH, caDirectory.empty() ? nullptr : caDirectory.string().c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &appendTo);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
}

BareClient::~BareClient()
{
    curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(connectTo_);
}

nlohmann::json BareClient::resolve(const std::string& url)
{
    body_.clear();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    if (const CURLcode result = curl_easy_perform(handle_); result != CURLE_OK)
        throw std::runtime_error(std::string("bare libcurl request failed: ") + curl_easy_strerror(result));
    nlohmann::json reply = nlohmann::json::parse(body_);
    if (reply.at("code") != "200")
        throw std::runtime_error("bad reply");
    return reply;
}
