#include "HttpClient.h"

#include "CurlHandles.h"
#include "NetFailures.h"
#include "core/Failure.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

constexpr std::size_t kMaxLineLength = 16384;
// libcurl refuses longer strings as options (CURL_MAX_INPUT_LENGTH).
constexpr std::size_t kMaxUrlLength = 8000000;

// One request's view of the reply while libcurl receives it. The callbacks are
// the one place where limits are enforced.
struct Transfer {
    Transfer(const CurlEasy& handle, const HttpClientSettings& settings, std::string_view url)
        : easy(handle), maxBodyBytes(settings.maxBodyBytes), idleTimeout(settings.idleTimeout), host(hostOf(url))
    {
    }

    // "https://host/..." -> "host"; the name the certificate must carry.
    static std::string hostOf(std::string_view url)
    {
        const std::size_t start = url.find("://");
        url.remove_prefix(start == std::string_view::npos ? 0 : start + 3);
        return std::string(url.substr(0, url.find_first_of(":/?#")));
    }

    const CurlEasy& easy;
    std::size_t maxBodyBytes;
    std::chrono::seconds idleTimeout;
    std::string host;
    curl_socket_t socket = CURL_SOCKET_BAD; // of a new connection
    std::optional<std::chrono::steady_clock::time_point> handshakeStarted;
    std::string body;
    std::string statusLine;
    ReplyProgress progress;
    bool atStatusLine = true;
    // Why a callback stopped the transfer; thrown again once libcurl returns.
    std::exception_ptr failure;
};

// libcurl's callbacks run inside its C code, which no exception may cross:
// each keeps its failure in the transfer and returns the value that tells
// libcurl to stop.
template <typename Result, typename Step>
Result guarded(Transfer& transfer, Result abort, Step step) noexcept
{
    try {
        return step();
    } catch (...) {
        transfer.failure = std::current_exception();
        return abort;
    }
}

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

// One line of a header section: the status line, a header line or the empty
// line that ends the section.
void readHeaderLine(Transfer& transfer, std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.size() > kMaxLineLength)
        throw Failure(messages::kLineTooLong);

    if (transfer.atStatusLine) {
        transfer.statusLine = line;
        transfer.progress = {};
        transfer.atStatusLine = false;
    } else if (line.empty()) {
        transfer.atStatusLine = true;
        const int status = statusCode(transfer.statusLine);
        if (status == 100)
            return; // the real reply follows
        if (status >= 100 && status < 200)
            throw Failure(transfer.statusLine);
        transfer.progress.headerComplete = true;
    } else if (announcesChunkedBody(line)) {
        transfer.progress.chunked = true;
    }
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    return guarded(transfer, std::size_t{0}, [&] {
        readHeaderLine(transfer, std::string_view(data, length));
        return length;
    });
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    return guarded(transfer, std::size_t{0}, [&] {
        if (length > transfer.maxBodyBytes - transfer.body.size())
            throw Failure(messages::kReplyTooLarge);
        transfer.body.append(data, length);
        return length;
    });
}

// The socket libcurl connects with, so that the client can tell when the
// TCP connection stands and the TLS handshake begins.
curl_socket_t onOpenSocket(void* context, curlsocktype, curl_sockaddr* address) noexcept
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
void watchHandshake(Transfer& transfer)
{
    if (transfer.easy.info<curl_off_t>(CURLINFO_PRETRANSFER_TIME_T) != 0)
        return; // connected and handshaken, or a connection reused
    const auto now = std::chrono::steady_clock::now();
    if (!transfer.handshakeStarted) {
        if (isConnected(transfer.socket))
            transfer.handshakeStarted = now;
        return;
    }
    if (now - *transfer.handshakeStarted >= transfer.idleTimeout)
        throw Failure(timedOutText());
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    return guarded(transfer, 1, [&] {
        watchHandshake(transfer);
        return 0;
    });
}

// libcurl matches the host against the certificate's subject common name
// when the certificate carries no DNS name, and has no switch to stop that.
// OpenSSL does the match during verification instead, against DNS names only;
// libcurl's own check then runs on a certificate that has passed it.
void requireDnsNameFor(Transfer& transfer, SSL_CTX* context)
{
    const OpenSslApi& openssl = transfer.easy.api().openssl;
    X509_VERIFY_PARAM* verify = openssl.ctx_get0_param(context);
    openssl.param_set_hostflags(verify, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (openssl.param_set1_host(verify, transfer.host.data(), transfer.host.size()) != 1)
        throw Failure(messages::kTlsFailed);
}

CURLcode onSslContext(CURL*, void* sslContext, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    return guarded(transfer, CURLE_ABORTED_BY_CALLBACK, [&] {
        requireDnsNameFor(transfer, static_cast<SSL_CTX*>(sslContext));
        return CURLE_OK;
    });
}

// Whether libcurl's result still delivered a usable reply: a body shorter than
// its Content-Length, ended by the server's close, is accepted. libcurl also
// reports success when the server closed the connection in the middle of the
// header section.
bool isComplete(CURLcode result, const ReplyProgress& progress)
{
    return progress.headerComplete && (result == CURLE_OK || (result == CURLE_PARTIAL_FILE && !progress.chunked));
}

void useTrustedRoots(CurlEasy& easy, const HttpClientSettings& settings)
{
    // A certificate among the trusted ones that is not itself a root (an
    // intermediate) anchors nothing: chains must end in a root.
    long sslOptions = CURLSSLOPT_NO_PARTIALCHAIN;
    constexpr char* kNone = nullptr;
    if (!settings.caFile.empty()) {
        easy.set(CURLOPT_CAINFO, settings.caFile.c_str());
        easy.set(CURLOPT_CAPATH, kNone);
    } else {
#ifdef _WIN32
        sslOptions |= CURLSSLOPT_NATIVE_CA; // the Windows certificate store
#else
        if (std::filesystem::is_directory(settings.caDirectory)) {
            easy.set(CURLOPT_CAINFO, kNone);
            easy.set(CURLOPT_CAPATH, settings.caDirectory.c_str());
        }
#endif
    }
    easy.set(CURLOPT_SSL_OPTIONS, sslOptions);
}

} // namespace

class HttpClient::Session {
public:
    Session(const CurlApi& api, const HttpClientSettings& settings) : easy_(api)
    {
        easy_.set(CURLOPT_ERRORBUFFER, errorText_);
        easy_.set(CURLOPT_NOSIGNAL, 1L);
        easy_.set(CURLOPT_PROTOCOLS_STR, "https");
        easy_.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        easy_.set(CURLOPT_FOLLOWLOCATION, 0L);
        easy_.set(CURLOPT_PROXY, ""); // no proxy, whatever the environment says
        easy_.set(CURLOPT_COOKIEFILE, ""); // cookies on, in memory only
        // Reuse the connection for as long as the server keeps it open, not
        // only for libcurl's default two minutes of idleness.
        easy_.set(CURLOPT_MAXAGE_CONN, 24L * 60 * 60);
        easy_.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        easy_.set(CURLOPT_SSL_VERIFYPEER, 1L);
        easy_.set(CURLOPT_SSL_VERIFYHOST, 2L);
        useTrustedRoots(easy_, settings);
        easy_.set(CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
        easy_.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        easy_.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.idleTimeout.count()));
        easy_.set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
        easy_.set(CURLOPT_WRITEFUNCTION, &onBody);
        easy_.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
        easy_.set(CURLOPT_NOPROGRESS, 0L);
        easy_.set(CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
        if (!settings.connectTo.empty()) {
            connectTo_.emplace(api, settings.connectTo);
            easy_.set(CURLOPT_CONNECT_TO, connectTo_->get());
        }
    }
    // libcurl holds on to the error buffer: the session stays where it is.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string get(const HttpRequest& request, const HttpClientSettings& settings)
    {
        if (request.url.size() > kMaxUrlLength)
            throw Failure(messages::kLinkTooLong);
        // The header list and the transfer live only for this request; the
        // next request sets its own before libcurl looks at them again.
        const CurlList headers(easy_.api(), request.headers);
        Transfer transfer(easy_, settings, request.url);
        easy_.set(CURLOPT_URL, request.url.c_str());
        easy_.set(CURLOPT_HTTPHEADER, headers.get());
        for (const CURLoption data : {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_XFERINFODATA,
                                      CURLOPT_OPENSOCKETDATA, CURLOPT_SSL_CTX_DATA})
            easy_.set(data, &transfer);
        errorText_[0] = '\0';

        const CURLcode result = easy_.perform();
        if (transfer.failure)
            std::rethrow_exception(transfer.failure);
        if (!isComplete(result, transfer.progress)) {
            const std::string detail = errorText_[0] ? errorText_ : easy_.api().easy_strerror(result);
            throw Failure(transferFailureText(result, static_cast<int>(easy_.info<long>(CURLINFO_OS_ERRNO)), detail,
                                              transfer.progress));
        }
        const int status = statusCode(transfer.statusLine);
        if (status < 200 || status > 299)
            throw Failure(transfer.statusLine);
        return std::move(transfer.body);
    }

private:
    CurlEasy easy_;
    std::optional<CurlList> connectTo_;
    char errorText_[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

HttpClient::~HttpClient() = default;

HttpClient::Session& HttpClient::session()
{
    if (!session_)
        session_ = std::make_unique<Session>(loadCurl(settings_.curlLibrary), settings_);
    return *session_;
}

std::string HttpClient::get(const HttpRequest& request) { return session().get(request, settings_); }
