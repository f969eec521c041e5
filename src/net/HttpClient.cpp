#include "HttpClient.h"

#include "NetFailures.h"
#include "core/Failure.h"
#include "core/Messages.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::size_t kMaxLineLength = 16384;

// One request's view of the reply while libcurl receives it. The callbacks are
// the one place where limits are enforced.
struct Transfer {
    Transfer(const CurlEasy& handle, const HttpClientSettings& settings)
        : easy(handle), maxBodyBytes(settings.maxBodyBytes), idleTimeout(settings.idleTimeout)
    {
    }

    const CurlEasy& easy;
    std::size_t maxBodyBytes;
    std::chrono::seconds idleTimeout;
    curl_socket_t socket = CURL_SOCKET_BAD; // of a new connection
    std::optional<std::chrono::steady_clock::time_point> handshakeStarted;
    std::string body;
    std::string statusLine;
    ReplyProgress progress;
    bool atStatusLine = true;
    std::optional<std::string> abortText; // why a callback stopped the transfer
};

int statusCode(std::string_view statusLine)
{
    const std::size_t space = statusLine.find(' ');
    int code = 0;
    if (space != std::string_view::npos)
        std::from_chars(statusLine.data() + space + 1, statusLine.data() + statusLine.size(), code);
    return code;
}

char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

bool announcesChunkedBody(std::string_view headerLine)
{
    constexpr std::string_view kName = "transfer-encoding:";
    if (!startsWithIgnoringCase(headerLine, kName))
        return false;
    std::string value(headerLine.substr(kName.size()));
    std::transform(value.begin(), value.end(), value.begin(), lowerAscii);
    return value.find("chunked") != std::string::npos;
}

// Called for each line of each header section: the status line, the header
// lines and the empty line that ends the section.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    if (line.size() > kMaxLineLength) {
        transfer.abortText = messages::kLineTooLong;
        return 0;
    }
    if (transfer.atStatusLine) {
        transfer.statusLine = line;
        transfer.progress = {};
        transfer.atStatusLine = false;
    } else if (line.empty()) {
        transfer.atStatusLine = true;
        const int status = statusCode(transfer.statusLine);
        if (status == 100)
            return length; // the real reply follows
        if (status >= 100 && status < 200) {
            transfer.abortText = transfer.statusLine;
            return 0;
        }
        transfer.progress.headerComplete = true;
    } else if (announcesChunkedBody(line)) {
        transfer.progress.chunked = true;
    }
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (length > transfer.maxBodyBytes - transfer.body.size()) {
        transfer.abortText = messages::kReplyTooLarge;
        return 0;
    }
    transfer.body.append(data, length);
    return length;
}

// The socket libcurl connects with, so that the client can tell when the
// TCP connection stands and the TLS handshake begins.
curl_socket_t onOpenSocket(void* context, curlsocktype, curl_sockaddr* address)
{
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.socket = ::socket(address->family, address->socktype, address->protocol);
    return transfer.socket;
}

bool isConnected(curl_socket_t socket)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return socket != CURL_SOCKET_BAD && ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// libcurl's own limit on a slow transfer only starts once the request is on
// its way; a server that takes the connection and then never finishes the
// TLS handshake meets the same time-out here. Connecting itself waits as long
// as the system lets it.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.easy.info<curl_off_t>(CURLINFO_PRETRANSFER_TIME_T) != 0)
        return 0; // connected and handshaken, or a connection reused
    const auto now = std::chrono::steady_clock::now();
    if (!transfer.handshakeStarted) {
        if (isConnected(transfer.socket))
            transfer.handshakeStarted = now;
        return 0;
    }
    if (now - *transfer.handshakeStarted < transfer.idleTimeout)
        return 0;
    transfer.abortText = timedOutText();
    return 1;
}

void useTrustedRoots(CurlEasy& easy, const HttpClientSettings& settings)
{
    constexpr char* kNone = nullptr;
    if (!settings.caFile.empty()) {
        easy.set(CURLOPT_CAINFO, settings.caFile.c_str());
        easy.set(CURLOPT_CAPATH, kNone);
        return;
    }
#ifdef _WIN32
    easy.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)); // the Windows certificate store
#else
    if (std::filesystem::is_directory(settings.caDirectory)) {
        easy.set(CURLOPT_CAINFO, kNone);
        easy.set(CURLOPT_CAPATH, settings.caDirectory.c_str());
    }
#endif
}

} // namespace

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

CurlEasy& HttpClient::session()
{
    if (easy_)
        return *easy_;
    const CurlApi& api = loadCurl(settings_.curlLibrary);
    CurlEasy easy(api);
    easy.set(CURLOPT_ERRORBUFFER, errorText_);
    easy.set(CURLOPT_NOSIGNAL, 1L);
    easy.set(CURLOPT_PROTOCOLS_STR, "https");
    easy.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    easy.set(CURLOPT_FOLLOWLOCATION, 0L);
    easy.set(CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    easy.set(CURLOPT_COOKIEFILE, ""); // cookies on, in memory only
    // Reuse the connection for as long as the server keeps it open, not only
    // for libcurl's default two minutes of idleness.
    easy.set(CURLOPT_MAXAGE_CONN, 24L * 60 * 60);
    easy.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    easy.set(CURLOPT_SSL_VERIFYPEER, 1L);
    easy.set(CURLOPT_SSL_VERIFYHOST, 2L);
    useTrustedRoots(easy, settings_);
    easy.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    easy.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.idleTimeout.count()));
    easy.set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
    easy.set(CURLOPT_WRITEFUNCTION, &onBody);
    easy.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    easy.set(CURLOPT_NOPROGRESS, 0L);
    easy.set(CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    if (!settings_.connectTo.empty()) {
        connectTo_.emplace(api, settings_.connectTo);
        easy.set(CURLOPT_CONNECT_TO, connectTo_->get());
    }
    return easy_.emplace(std::move(easy));
}

std::string HttpClient::get(const HttpRequest& request)
{
    CurlEasy& easy = session();
    // The header list and the transfer live only for this request; the next
    // request sets its own before libcurl looks at them again.
    const CurlList headers(easy.api(), request.headers);
    Transfer transfer(easy, settings_);
    easy.set(CURLOPT_URL, request.url.c_str());
    easy.set(CURLOPT_HTTPHEADER, headers.get());
    easy.set(CURLOPT_HEADERDATA, &transfer);
    easy.set(CURLOPT_WRITEDATA, &transfer);
    easy.set(CURLOPT_XFERINFODATA, &transfer);
    easy.set(CURLOPT_OPENSOCKETDATA, &transfer);
    errorText_[0] = '\0';

    const CURLcode result = easy.perform();
    if (transfer.abortText)
        throw Failure(*transfer.abortText);
    if (!isComplete(result, transfer.progress)) {
        const std::string detail = errorText_[0] ? errorText_ : easy.api().easy_strerror(result);
        throw Failure(transferFailureText(result, static_cast<int>(easy.info<long>(CURLINFO_OS_ERRNO)),
                                          detail, transfer.progress));
    }
    const int status = statusCode(transfer.statusLine);
    if (status < 200 || status > 299)
        throw Failure(transfer.statusLine);
    return std::move(transfer.body);
}
