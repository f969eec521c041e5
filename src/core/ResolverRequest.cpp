#include "ResolverRequest.h"

#include <vector>

namespace {

constexpr std::string_view kResolvePath = "/drive/vd?url=";
constexpr std::string_view kContentType = "Content-Type: application/json; charset=utf-8";
constexpr std::string_view kAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
constexpr std::string_view kUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/57.0.2987.98 Safari/537.36 LBBROWSER";

bool mustBeEncoded(unsigned char byte) { return byte <= 0x20 || byte >= 0x7f; }

} // namespace

std::string resolverTarget(const QString& link)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = link.left(link.indexOf(u'#')).toUtf8();
    std::string target(kResolvePath);
    target.reserve(target.size() + utf8.size() * 3);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (mustBeEncoded(byte)) {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0f];
        } else {
            target += c;
        }
    }
    return target;
}

HttpRequest resolverRequest(std::string_view origin, const QString& link)
{
    HttpRequest request;
    request.url.append(origin).append(resolverTarget(link));
    request.headers = {
        std::string(kContentType),
        std::string(kAccept),
        "Referer: " + std::string(origin),
        std::string(kUserAgent),
    };
    return request;
}
