#include "HttpClient.h"

#include "CurlHandles.h"
#include "NetFailures.h"
#include "ReplyHeaderReader.h"
#include "core/Failure.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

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
    ReplyHeaderReader headers;
    std::string body;
    // When a byte last went out or came in on the connection; none before the
    // connection stands, which may take as long as the system allows.
    std::optional<Clock::time_point> lastTraffic;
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
        if (length > transfer.maxBodyBytes - transfer.body.size())
            throw Failure(replyTooLargeText(transfer.maxBodyBytes));
        transfer.body.append(data, length);
        return length;
    });
}

// libcurl reports every piece of traffic here: the TLS handshake's messages
// and records, the request it sends, and the reply's bytes as they come in.
// The first of them, the TLS client hello, goes out on the connection libcurl
// keeps, once it stands, whichever of the host's addresses that is.
int onTraffic(CURL*, curl_infotype type, char*, std::size_t, void* context) noexcept
{
    // Without a transfer: the connection closing after the request's end.
    if (context && type != CURLINFO_TEXT)
        static_cast<Transfer*>(context)->lastTraffic = Clock::now();
    return 0;
}

// Once connected, the idle time without a byte sent or received ends the
// request, in the handshake as in the reply. libcurl calls this at least once
// a second while it waits.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(context);
    return guarded(transfer, 1, [&] {
        if (transfer.lastTraffic && Clock::now() - *transfer.lastTraffic >= transfer.idleTimeout)
            throw Failure(timedOutText());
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
    if (!settings.caFile.empty()) {
        easy.set<CURLOPT_CAINFO>(settings.caFile.c_str());
        easy.set<CURLOPT_CAPATH>(nullptr);
    } else {
#ifdef _WIN32
        sslOptions |= CURLSSLOPT_NATIVE_CA; // the Windows certificate store
#else
        if (std::filesystem::is_directory(settings.caDirectory)) {
            easy.set<CURLOPT_CAINFO>(nullptr);
            easy.set<CURLOPT_CAPATH>(settings.caDirectory.c_str());
        }
#endif
    }
    easy.set<CURLOPT_SSL_OPTIONS>(sslOptions);
}

} // namespace

class HttpClient::Session {
public:
    Session(const CurlApi& api, const HttpClientSettings& settings)
        : easy_(api), connectTo_(api, settings.connectTo), resolve_(api, settings.resolve)
    {
        easy_.set<CURLOPT_ERRORBUFFER>(errorText_);
        easy_.set<CURLOPT_NOSIGNAL>(1);
        easy_.set<CURLOPT_PROTOCOLS_STR>("https");
        easy_.set<CURLOPT_HTTP_VERSION>(CURL_HTTP_VERSION_1_1);
        easy_.set<CURLOPT_FOLLOWLOCATION>(0);
        easy_.set<CURLOPT_PROXY>(""); // no proxy, whatever the environment says
        easy_.set<CURLOPT_COOKIEFILE>(""); // cookies on, in memory only
        // Reuse the connection for as long as the server keeps it open, not
        // only for libcurl's default two minutes of idleness.
        easy_.set<CURLOPT_MAXAGE_CONN>(24L * 60 * 60);
        easy_.set<CURLOPT_SSLVERSION>(CURL_SSLVERSION_TLSv1_2);
        easy_.set<CURLOPT_SSL_VERIFYPEER>(1);
        easy_.set<CURLOPT_SSL_VERIFYHOST>(2);
        useTrustedRoots(easy_, settings);
        easy_.set<CURLOPT_SSL_CTX_FUNCTION>(&onSslContext);
        easy_.set<CURLOPT_HEADERFUNCTION>(&onHeaderLine);
        easy_.set<CURLOPT_WRITEFUNCTION>(&onBody);
        easy_.set<CURLOPT_XFERINFOFUNCTION>(&onProgress);
        easy_.set<CURLOPT_NOPROGRESS>(0);
        // libcurl reports the traffic only to a verbose handle; with a
        // function of ours it prints nothing.
        easy_.set<CURLOPT_DEBUGFUNCTION>(&onTraffic);
        easy_.set<CURLOPT_VERBOSE>(1);
        easy_.set<CURLOPT_CONNECT_TO>(connectTo_.get());
        easy_.set<CURLOPT_RESOLVE>(resolve_.get());
    }
    // libcurl holds on to the error buffer: the session stays where it is.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string get(const HttpRequest& request, const HttpClientSettings& settings)
    {
        if (request.url.size() > kMaxUrlLength)
            throw Failure(messages::kLinkTooLong);
        const CurlList headers(easy_.api(), request.headers);
        Transfer transfer(easy_, settings, request.url);
        const CURLcode result = perform(request, headers, transfer);
        if (transfer.failure)
            std::rethrow_exception(transfer.failure);
        const ReplyProgress progress = transfer.headers.progress();
        if (!isComplete(result, progress)) {
            const std::string detail = errorText_[0] ? errorText_ : easy_.api().easy_strerror(result);
            throw Failure(transferFailureText(result, static_cast<int>(easy_.info<CURLINFO_OS_ERRNO>()), detail,
                                              progress));
        }
        const int status = transfer.headers.statusCode();
        if (status < 200 || status > 299)
            throw Failure(transfer.headers.statusLine());
        return std::move(transfer.body);
    }

private:
    // The handle points at the request's header list and transfer only while
    // libcurl runs it: both end with this request.
    CURLcode perform(const HttpRequest& request, const CurlList& headers, Transfer& transfer)
    {
        try {
            easy_.set<CURLOPT_URL>(request.url.c_str());
            easy_.set<CURLOPT_HTTPHEADER>(headers.get());
            attach(&transfer);
        } catch (...) {
            detach();
            throw;
        }
        errorText_[0] = '\0';
        const CURLcode result = easy_.perform();
        detach();
        return result;
    }

    void attach(Transfer* transfer)
    {
        easy_.set<CURLOPT_HEADERDATA>(transfer);
        easy_.set<CURLOPT_WRITEDATA>(transfer);
        easy_.set<CURLOPT_XFERINFODATA>(transfer);
        easy_.set<CURLOPT_DEBUGDATA>(transfer);
        easy_.set<CURLOPT_SSL_CTX_DATA>(transfer);
    }

    void detach()
    {
        easy_.set<CURLOPT_HTTPHEADER>(nullptr);
        attach(nullptr);
    }

    CurlEasy easy_;
    CurlList connectTo_;
    CurlList resolve_;
    char errorText_[CURL_ERROR_SIZE] = {};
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

std::string HttpClient::get(const HttpRequest& request) { return session().get(request, settings_); }
