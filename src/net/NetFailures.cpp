#include "NetFailures.h"

#include "CurlApi.h"
#include "core/Messages.h"

#include <cerrno>
#include <cstring>

namespace {

// A socket failure: the code the program shows (the Windows Sockets number,
// on every platform), its text, and the errno by which other systems report
// it. Windows reports the codes themselves.
struct SocketError {
    int code;
    const char* text;
    int posixError;
};

#ifdef _WIN32
#define FROM_ERRNO(name) 0
#else
#define FROM_ERRNO(name) name
#endif

constexpr int kHostNotFound = 11001;
constexpr int kTimedOut = 10060;

constexpr SocketError kSocketErrors[] = {
    {10013, "Permission denied.", FROM_ERRNO(EACCES)},
    {10024, "Too many open files.", FROM_ERRNO(EMFILE)},
    {10047, "Address family not supported by protocol family.", FROM_ERRNO(EAFNOSUPPORT)},
    {10048, "Address already in use.", FROM_ERRNO(EADDRINUSE)},
    {10049, "Cannot assign requested address.", FROM_ERRNO(EADDRNOTAVAIL)},
    {10050, "Network is down.", FROM_ERRNO(ENETDOWN)},
    {10051, "Network is unreachable.", FROM_ERRNO(ENETUNREACH)},
    {10052, "Net dropped connection or reset.", FROM_ERRNO(ENETRESET)},
    {10053, "Software caused connection abort.", FROM_ERRNO(ECONNABORTED)},
    {10054, "Connection reset by peer.", FROM_ERRNO(ECONNRESET)},
    {10054, "Connection reset by peer.", FROM_ERRNO(EPIPE)},
    {10055, "No buffer space available.", FROM_ERRNO(ENOBUFS)},
    {kTimedOut, "Connection timed out.", FROM_ERRNO(ETIMEDOUT)},
    {10061, "Connection refused.", FROM_ERRNO(ECONNREFUSED)},
    {10064, "Host is down.", FROM_ERRNO(EHOSTDOWN)},
    {10065, "No route to host.", FROM_ERRNO(EHOSTUNREACH)},
    {kHostNotFound, "Host not found.", 0},
};

#undef FROM_ERRNO

std::string socketErrorLine(int code, const char* text)
{
    return "Socket Error # " + std::to_string(code) + "\n" + text;
}

std::string codeText(int code)
{
    for (const SocketError& error : kSocketErrors) {
        if (error.code == code)
            return socketErrorLine(code, error.text);
    }
    return socketErrorLine(code, "");
}

bool isTlsFailure(CURLcode result)
{
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return true;
    default:
        return false;
    }
}

// OpenSSL 3's words, within libcurl's, for a connection closed without TLS
// close_notify.
constexpr char kUnexpectedEof[] = "unexpected eof";

// A handshake that the server ends by closing the connection is reported by
// OpenSSL as a syscall error with no errno, or as an unexpected EOF.
bool isEofDuringHandshake(const std::string& detail)
{
    return detail.find("SSL_ERROR_SYSCALL") != std::string::npos || detail.find(kUnexpectedEof) != std::string::npos;
}

// CURLE_TOO_LARGE, which libcurl 8.6 and later give for a header line or
// section past their bounds (7.88 said CURLE_OUT_OF_MEMORY).
constexpr auto kCurlTooLarge = static_cast<CURLcode>(100);

// A failure to read that the TLS library reports, in libcurl's words.
bool fromTheTlsLibrary(const std::string& detail) { return detail.find("SSL") != std::string::npos; }

// Codes the table does not know keep the system's own number, with the
// system's text where it has one for socket errors.
std::string socketErrorText(int osError)
{
#ifdef _WIN32
    return codeText(osError);
#else
    for (const SocketError& error : kSocketErrors) {
        if (error.posixError == osError && osError != 0)
            return socketErrorLine(error.code, error.text);
    }
    return socketErrorLine(osError, std::strerror(osError));
#endif
}

} // namespace

std::string timedOutText() { return codeText(kTimedOut); }

std::string replyTooLargeText(std::size_t bound)
{
    const std::string size = bound % 1024 == 0 ? std::to_string(bound / 1024) + " KiB" : std::to_string(bound) + " 字节";
    return "解析服务返回的数据过大（超过 " + size + "），已停止接收";
}

namespace {

// Whether the server closed the connection before the transfer's end: with
// TLS close_notify, or without it, which libcurl 8 on OpenSSL 3.5 reports as
// an error where libcurl 7.88 read it as the end.
bool endsWithTheServersClose(CURLcode result, const std::string& account)
{
    switch (result) {
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    case CURLE_RECV_ERROR:
        return account.find(kUnexpectedEof) != std::string::npos;
    default:
        return false;
    }
}

// libcurl keeps at most 4 KiB of a trailer line (Debian's libcurl; the
// Windows build's keeps a line as long as a header line may be) and gives
// up past it, as out of memory, although the body ended with the last chunk
// before: the body is whole. A trailer the server broke, or a connection
// that failed, is no such case.
bool libcurlGaveUpOnTheTrailer(CURLcode result, const TransferFacts& facts)
{
    const bool itsOwnFailure = result == CURLE_RECV_ERROR || result == CURLE_OUT_OF_MEMORY || result == kCurlTooLarge;
    return itsOwnFailure && facts.reply.headerComplete && facts.reply.chunked && facts.chunks.lastChunkCame
        && !facts.chunks.broken && facts.socketError == 0 && !fromTheTlsLibrary(facts.account);
}

bool deliveredAReply(CURLcode result, const TransferFacts& facts)
{
    // libcurl also reports success when the server closed the connection in
    // the middle of the header section.
    return facts.reply.headerComplete
        && (result == CURLE_OK || (endsWithTheServersClose(result, facts.account) && !facts.reply.chunked));
}

} // namespace

std::optional<std::string> failureOf(const TransferFacts& facts)
{
    const auto result = static_cast<CURLcode>(facts.result);
    if (deliveredAReply(result, facts))
        return std::nullopt;
    if (libcurlGaveUpOnTheTrailer(result, facts)) {
        if (facts.chunks.longestTrailerLine > ReplyHeaderReader::kMaxLineLength)
            return messages::kLineTooLong;
        return std::nullopt;
    }
    // A reset or abort during the handshake is a socket failure like any other.
    if (isTlsFailure(result) && facts.socketError == 0) {
        return std::string(messages::kTlsFailed) + "\n"
            + (isEofDuringHandshake(facts.account) ? messages::kTlsEofDuringHandshake : facts.account);
    }
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return codeText(kHostNotFound);
    case CURLE_OPERATION_TIMEDOUT:
        return timedOutText();
    case CURLE_OUT_OF_MEMORY:
    case kCurlTooLarge:
        // libcurl refuses a header line too long to hand over (the header
        // reader refuses a section too large before libcurl would).
        if (!facts.reply.headerComplete)
            return messages::kLineTooLong;
        break;
    case CURLE_RECV_ERROR:
        if (facts.reply.headerComplete && facts.reply.chunked && facts.socketError == 0
            && !fromTheTlsLibrary(facts.account))
            return messages::kBadChunkedBody;
        break;
    case CURLE_OK:
        return messages::kConnectionClosed;
    default:
        break;
    }
    if (endsWithTheServersClose(result, facts.account))
        return messages::kConnectionClosed;
    if (facts.socketError != 0)
        return socketErrorText(facts.socketError);
    // libcurl's own account, for what the table has no row.
    return facts.account;
}
