#include "HttpClient.h"

#include "ChunkedFraming.h"
#include "CurlHandles.h"
#include "NetFailures.h"
#include "ReplyHeaderReader.h"
#include "ReplyStartWatch.h"
#ifdef _WIN32
#include "WindowsTrust.h"
#endif
#include "core/Failure.h"
#include "core/Messages.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16 // as the Windows SDK's ws2ipdef.h has it; MinGW-w64's lacks it
#endif
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl 7.88 writes the Cookie line only while the request before it (its
// request line and Host line: the URL's length and 23 bytes) and the line's
// first cookie stay below 8190 bytes; past that it leaves a bare "Cookie: "
// that swallows the next header line. A cookie's name and value take up to
// 4095 bytes, which leaves the URL 4070. (Far beyond, libcurl 7.88 sends no
// more than 128 KiB of a request over TLS, libcurl 8 no request past 1 MiB.)
constexpr std::size_t kMaxUrlLength = 4000;

// Everything one transfer learns, born with it and gone with it: the reply's
// header state and body, the idle clock, what its connection has shown,
// libcurl's error text, and the failure a callback met. The callbacks are the
// one place where limits are enforced.
struct Transfer {
    Transfer(const CurlApi& curl, const HttpClientSettings& limits, std::string_view url, bool tlsRecordsSeenBefore)
        : api(curl), settings(limits), host(hostOf(url)), replyStart(tlsRecordsSeenBefore)
    {
    }

    // "https://host/..." -> "host"; the name the certificate must carry.
    static std::string hostOf(std::string_view url)
    {
        const std::size_t start = url.find("://");
        url.remove_prefix(start == std::string_view::npos ? 0 : start + 3);
        return std::string(url.substr(0, url.find_first_of(":/?#")));
    }

    const CurlApi& api;
    const HttpClientSettings& settings;
    std::string host;
    ReplyHeaderReader headers;
    ChunkedFraming chunks; // of a chunked body, as its bytes come in
    std::string body;
    // When a byte last went out or came in on the connection; none while a
    // connection is being made, which may take as long as the system allows.
    std::optional<Clock::time_point> lastTraffic;
    // Whether a connection stands (a byte went out or came in on it), and
    // libcurl's last system error at that moment: an error that addresses
    // tried before it left there, not one of this connection's.
    bool connected = false;
    long errorBeforeConnected = 0;
    // Whether the request went out on it, whether any of the reply came, and
    // whether libcurl's resend was stopped (stopsLibcurlsResend): before any
    // of the reply, the client makes it on a transfer of its own, that
    // nothing of this one (its error text, its system error) reaches; after
    // part of it, never.
    bool requestSent = false;
    ReplyStartWatch replyStart;
    bool resendWanted = false;
    bool cutShort = false;
    char errorText[CURL_ERROR_SIZE] = {};
    // Why a callback stopped the transfer; thrown again once libcurl returns.
    std::exception_ptr failure;
#ifdef _WIN32
    // What decides the server's chain where no CA file is set: Windows.
    const windows_trust::WindowsTrust* windowsTrust = nullptr;
#endif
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

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    return guarded(transfer, std::size_t{0}, [&] {
        if (std::optional<std::string> failure = transfer.headers.read(std::string_view(data, length)))
            throw Failure(*failure);
        return length;
    });
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    return guarded(transfer, std::size_t{0}, [&] {
        const std::size_t bound = transfer.settings.maxBodyBytes;
        if (length > bound - transfer.body.size())
            throw Failure(replyTooLargeText(bound));
        transfer.body.append(data, length);
        return length;
    });
}

// libcurl reports every piece of traffic to a verbose handle's debug function:
// the TLS handshake's messages and records, the request it sends, and the
// reply's bytes as they come in; nothing else shows the handshake's bytes.
int noteTraffic(CURL* handle, curl_infotype type, char* data, std::size_t size, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    if (type == CURLINFO_TEXT)
        return 0;
    transfer.lastTraffic = Clock::now();
    if (!transfer.connected) {
        transfer.connected = true;
        transfer.api.easy_getinfo(handle, CURLINFO_OS_ERRNO, &transfer.errorBeforeConnected);
    }
    if (type == CURLINFO_HEADER_OUT) {
        transfer.requestSent = true;
        transfer.replyStart.requestSent();
    }
    if (type == CURLINFO_SSL_DATA_IN)
        transfer.replyStart.incoming(std::string_view(data, size));
    // The body's bytes as they came, before libcurl decodes them.
    if (type == CURLINFO_DATA_IN && transfer.headers.progress().chunked)
        transfer.chunks.read(std::string_view(data, size));
    return 0;
}

// libcurl sets keep-alive's idle time and interval; the number of probes
// only where the system lets a program choose it (Windows since 10 version
// 1703; before, it sends 10).
void setKeepAliveProbes(curl_socket_t socket, int probes)
{
#ifdef _WIN32
    static_cast<void>(::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes),
                                   sizeof probes));
#else
    static_cast<void>(::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes));
#endif
}

// A new connection after the request went out on one, or after libcurl has
// reported a failure, is libcurl sending the request again because a kept
// connection turned out closed: the client stops this transfer, and makes
// that resend itself where none of the reply had come.
bool stopsLibcurlsResend(Transfer& transfer)
{
    if (!transfer.requestSent && transfer.errorText[0] == '\0')
        return false;
    if (transfer.replyStart.replyBegan())
        transfer.cutShort = true;
    else
        transfer.resendWanted = true;
    return true;
}

// Before libcurl looks the name up for a new connection. Its resend stops
// here, before a look-up whose answer it would throw away. No idle clock
// runs from here until a byte moves on the connection to come.
int onResolverStart(void*, void*, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    if (stopsLibcurlsResend(transfer))
        return 1;
    transfer.lastTraffic.reset();
    return 0;
}

// A new socket, before it connects, for one of the addresses of the name
// (libcurl may try several, and tells of the failed ones without an error
// text). A name given by CURLOPT_RESOLVE is never looked up: libcurl's
// resend of it stops here instead. Until a connection stands, the system's
// own connect wait applies, not the idle clock.
int onNewSocket(void* context, curl_socket_t socket, curlsocktype) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    if (stopsLibcurlsResend(transfer))
        return CURL_SOCKOPT_ERROR;
    transfer.lastTraffic.reset();
    transfer.connected = false;
    setKeepAliveProbes(socket, transfer.settings.keepAliveProbes);
    return CURL_SOCKOPT_OK;
}

// Once connected, the idle time without a byte sent or received ends the
// request, in the handshake as in the reply. libcurl calls this progress
// function at least once a second while it waits.
int endWhenIdleTooLong(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    return guarded(transfer, 1, [&] {
        if (transfer.lastTraffic && Clock::now() - *transfer.lastTraffic >= transfer.settings.idleTimeout)
            throw Failure(timedOutText());
        return 0;
    });
}

// libcurl matches the host against the certificate's subject common name
// when the certificate carries no DNS name, and has no switch to stop that.
// OpenSSL does the match during verification instead, against DNS names only,
// and only whole-label wildcards ("*.example.com", never "res*.example.com");
// libcurl's own check then runs on a certificate that has passed it.
void requireDnsNameFor(Transfer& transfer, SSL_CTX* context)
{
    const OpenSslApi& openssl = transfer.api.openssl;
    X509_VERIFY_PARAM* verify = openssl.ctx_get0_param(context);
    openssl.param_set_hostflags(verify, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (openssl.param_set1_host(verify, transfer.host.data(), transfer.host.size()) != 1)
        throw Failure(messages::kTlsFailed);
}

// The security level decides the weakest key and signature a server's chain
// may carry: at level 2 no RSA key under 2048 bits and no signature made
// with SHA-1. Debian's configuration sets 2; on Windows OpenSSL reads no
// system configuration and would run at its built-in 1. A system that sets
// more keeps it.
constexpr int kLowestSecurityLevel = 2;

void requireSecurityLevel(const OpenSslApi& openssl, SSL_CTX* context)
{
    if (openssl.ctx_get_security_level(context) < kLowestSecurityLevel)
        openssl.ctx_set_security_level(context, kLowestSecurityLevel);
}

CURLcode onSslContext(CURL*, void* sslContext, void* context) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    return guarded(transfer, CURLE_ABORTED_BY_CALLBACK, [&] {
        auto* tls = static_cast<SSL_CTX*>(sslContext);
        requireSecurityLevel(transfer.api.openssl, tls);
        requireDnsNameFor(transfer, tls);
#ifdef _WIN32
        if (transfer.windowsTrust)
            transfer.windowsTrust->decideChainsOn(tls);
#endif
        return CURLE_OK;
    });
}

// What the transfer came to, on the connection it ended on. libcurl keeps
// one system error for the whole transfer, the last one any attempt set:
// the connection's own is the one that differs from what it was when the
// connection first carried a byte (noteTraffic). This rule has two limits.
// A connection whose own error equals an earlier address's (it timed out,
// after an address that timed out too) is taken to have none of its own.
// And the first byte is seen in the TLS handshake only where libcurl was
// built with its verbose strings, which it needs to report the handshake's
// messages: without them the moment moves to the request, past the
// handshake, so that a handshake's failure would be told with an earlier
// address's error. Our Windows libcurl is built with them.
TransferFacts factsOf(const Transfer& transfer, const CurlEasy& easy, CURLcode result)
{
    const long lastError = easy.info<CURLINFO_OS_ERRNO>();
    const bool itsOwn = !transfer.connected || lastError != transfer.errorBeforeConnected;
    // Part of the reply came before the connection ended, and libcurl's
    // resend was stopped: the transfer ends as that connection did, reset
    // by its own system error, else closed.
    if (transfer.cutShort)
        result = itsOwn && lastError != 0 ? CURLE_RECV_ERROR : CURLE_GOT_NOTHING;
    return {.result = result,
            .socketError = itsOwn ? static_cast<int>(lastError) : 0,
            .reply = transfer.headers.progress(),
            .chunks = transfer.chunks.progress(),
            .account = transfer.errorText[0] ? transfer.errorText : transfer.api.easy_strerror(result)};
}

// Where OpenSSL finds the roots it verifies against (a file, a folder, or
// neither: none of its own); nothing to set where libcurl's built-in
// default serves. Decided once for a client: the system's folder does not
// come and go between clicks.
struct TrustedRoots {
    const char* file = nullptr;
    const char* folder = nullptr;
};

std::optional<TrustedRoots> trustedRootsFor(const HttpClientSettings& settings)
{
    if (!settings.caFile.empty())
        return TrustedRoots{.file = settings.caFile.c_str()};
#ifdef _WIN32
    return TrustedRoots{}; // Windows decides (onSslContext)
#else
    if (std::filesystem::is_directory(settings.caDirectory))
        return TrustedRoots{.folder = settings.caDirectory.c_str()};
    return std::nullopt;
#endif
}

} // namespace

// What the requests of one client share: the loaded libcurl, the multi
// handle that keeps the open connection, and the share handle with the
// cookies and TLS sessions. Each request runs on an easy handle of its own,
// so nothing else of it outlives it.
class HttpClient::Session {
public:
    Session(const CurlApi& api, const HttpClientSettings& settings)
        : api_(api), settings_(settings),
#ifdef _WIN32
          windowsTrust_(api.openssl, settings.idleTimeout),
#endif
          trustedRoots_(trustedRootsFor(settings)), shared_(api), connections_(api),
          connectTo_(api, settings.connectTo), resolve_(api, settings.resolve)
    {
    }

    std::string get(const HttpRequest& request)
    {
        if (request.url.size() > kMaxUrlLength)
            throw Failure(messages::kLinkTooLong);
        const CurlList headers(api_, request.headers);
        // A kept connection may turn out closed under the request, before a
        // byte of the reply: then it goes once more, on a new connection.
        if (std::optional<std::string> body = transfer(request, headers))
            return std::move(*body);
        if (std::optional<std::string> body = transfer(request, headers))
            return std::move(*body);
        throw Failure(messages::kConnectionClosed); // and the next kept one too
    }

private:
    // One transfer of the request: the reply's body, or nothing when it
    // stopped for a resend.
    std::optional<std::string> transfer(const HttpRequest& request, const CurlList& headers)
    {
        Transfer transfer(api_, settings_, request.url, tlsRecordsSeen_);
#ifdef _WIN32
        if (settings_.caFile.empty())
            transfer.windowsTrust = &windowsTrust_;
#endif
        // Declared last, so gone first: the handle never outlives the header
        // list and the transfer it points at.
        CurlEasy easy(api_);
        configure(easy);
        easy.set<CURLOPT_URL>(request.url.c_str());
        easy.set<CURLOPT_HTTPHEADER>(headers.get());
        attach(easy, transfer);
        const CURLcode result = connections_.perform(easy);
        tlsRecordsSeen_ = tlsRecordsSeen_ || transfer.replyStart.recordsSeen();
        if (transfer.failure)
            std::rethrow_exception(transfer.failure);
        if (transfer.resendWanted)
            return std::nullopt;
        if (std::optional<std::string> failure = failureOf(factsOf(transfer, easy, result)))
            throw Failure(*failure);
        return std::move(transfer.body);
    }

    // What every request of the client is.
    void configure(CurlEasy& easy) const
    {
        easy.set<CURLOPT_SHARE>(shared_.get());
        easy.set<CURLOPT_COOKIEFILE>(""); // cookies on, in the share's memory only
        easy.set<CURLOPT_NOSIGNAL>(1);
        easy.set<CURLOPT_PROTOCOLS_STR>("https");
        easy.set<CURLOPT_HTTP_VERSION>(CURL_HTTP_VERSION_1_1);
        easy.set<CURLOPT_FOLLOWLOCATION>(0);
        easy.set<CURLOPT_PROXY>(""); // no proxy, whatever the environment says
        // Reuse the connection for as long as the server keeps it open, not
        // only for libcurl's default two minutes of idleness.
        easy.set<CURLOPT_MAXAGE_CONN>(24L * 60 * 60);
        easy.set<CURLOPT_TCP_KEEPALIVE>(1);
        easy.set<CURLOPT_TCP_KEEPIDLE>(static_cast<long>(settings_.keepAliveIdle.count()));
        easy.set<CURLOPT_TCP_KEEPINTVL>(static_cast<long>(settings_.keepAliveInterval.count()));
        // Every new connection looks the name up afresh (the system's
        // resolver keeps its own cache): libcurl's cache would keep an address
        // that changed and, since its version 8.16, a failed look-up, so that
        // "Host not found" would outlive the click that met it. A kept
        // connection needs no look-up.
        easy.set<CURLOPT_DNS_CACHE_TIMEOUT>(0);
        easy.set<CURLOPT_SSLVERSION>(CURL_SSLVERSION_TLSv1_2);
        easy.set<CURLOPT_SSL_VERIFYPEER>(1);
        easy.set<CURLOPT_SSL_VERIFYHOST>(2);
        // A certificate among the trusted ones that is not itself a root
        // (an intermediate) anchors nothing: chains must end in a root.
        easy.set<CURLOPT_SSL_OPTIONS>(CURLSSLOPT_NO_PARTIALCHAIN);
        if (trustedRoots_) {
            easy.set<CURLOPT_CAINFO>(trustedRoots_->file);
            easy.set<CURLOPT_CAPATH>(trustedRoots_->folder);
        }
        easy.set<CURLOPT_SSL_CTX_FUNCTION>(&onSslContext);
        easy.set<CURLOPT_HEADERFUNCTION>(&onHeaderLine);
        easy.set<CURLOPT_WRITEFUNCTION>(&onBody);
        easy.set<CURLOPT_RESOLVER_START_FUNCTION>(&onResolverStart);
        easy.set<CURLOPT_SOCKOPTFUNCTION>(&onNewSocket);
        easy.set<CURLOPT_XFERINFOFUNCTION>(&endWhenIdleTooLong);
        easy.set<CURLOPT_NOPROGRESS>(0);
        // With a debug function of ours, a verbose handle prints nothing.
        easy.set<CURLOPT_DEBUGFUNCTION>(&noteTraffic);
        easy.set<CURLOPT_VERBOSE>(1);
        easy.set<CURLOPT_CONNECT_TO>(connectTo_.get());
        easy.set<CURLOPT_RESOLVE>(resolve_.get());
    }

    // Where the callbacks keep what this request learns.
    static void attach(CurlEasy& easy, Transfer& transfer)
    {
        easy.set<CURLOPT_ERRORBUFFER>(transfer.errorText);
        easy.set<CURLOPT_HEADERDATA>(&transfer);
        easy.set<CURLOPT_WRITEDATA>(&transfer);
        easy.set<CURLOPT_RESOLVER_START_DATA>(&transfer);
        easy.set<CURLOPT_SOCKOPTDATA>(&transfer);
        easy.set<CURLOPT_XFERINFODATA>(&transfer);
        easy.set<CURLOPT_DEBUGDATA>(&transfer);
        easy.set<CURLOPT_SSL_CTX_DATA>(&transfer);
    }

    const CurlApi& api_;
    const HttpClientSettings& settings_;
#ifdef _WIN32
    windows_trust::WindowsTrust windowsTrust_; // before the connections: they go first
#endif
    std::optional<TrustedRoots> trustedRoots_;
    CurlShare shared_;
    CurlMulti connections_; // after the share: its connections close first
    CurlList connectTo_;
    CurlList resolve_;
    // Whether libcurl has reported an incoming TLS record to any transfer
    // (ReplyStartWatch): a libcurl that reports none leaves every reply
    // possibly begun.
    bool tlsRecordsSeen_ = false;
};

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

HttpClient::~HttpClient() = default;

HttpClient::Session& HttpClient::session()
{
    if (!session_)
        session_ = std::make_unique<Session>(
            loadCurl(settings_.curlLibrary.empty() ? PARSEMOXELURL_CURL_LIBRARY : settings_.curlLibrary), settings_);
    return *session_;
}

std::string HttpClient::get(const HttpRequest& request) { return session().get(request); }
