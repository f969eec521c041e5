#include "core/Messages.h"
#include "net/NetFailures.h"
#include "compat/QtCompat.h"

#include <QTest>

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <cstring>
#endif

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CURLcode)

namespace {

// The table's answer in one comparable text.
QString outcomeOf(const TransferFacts& facts)
{
    const std::optional<std::string> failure = failureOf(facts);
    return failure ? u"failure: "_s + QString::fromStdString(*failure) : u"a reply"_s;
}

QString failed(const char* message) { return u"failure: "_s + QString::fromUtf8(message); }

// The system's errors as the client reads them: errno values, or on Windows
// the Windows Sockets codes themselves; the few that differ in what the
// table says of them.
#ifdef _WIN32
constexpr int kReset = WSAECONNRESET;
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kNetworkUnreachable = WSAENETUNREACH;
constexpr int kNoRoute = WSAEHOSTUNREACH;
constexpr int kSendOnAClosedConnection = WSAECONNABORTED;
const QString kSendOnAClosedConnectionText = u"failure: Socket Error # 10053\nSoftware caused connection abort."_s;
constexpr int kNotInTheTable = WSAEPROTOTYPE;
const QString kNotInTheTableText = u"failure: Socket Error # 10041\n"_s;
#else
constexpr int kReset = ECONNRESET;
constexpr int kRefused = ECONNREFUSED;
constexpr int kNetworkUnreachable = ENETUNREACH;
constexpr int kNoRoute = EHOSTUNREACH;
constexpr int kSendOnAClosedConnection = EPIPE;
const QString kSendOnAClosedConnectionText = u"failure: Socket Error # 10054\nConnection reset by peer."_s;
constexpr int kNotInTheTable = EPROTO;
const QString kNotInTheTableText =
    u"failure: Socket Error # %1\n%2"_s.arg(EPROTO).arg(QString::fromLocal8Bit(std::strerror(EPROTO)));
#endif

} // namespace

// What a transfer came to, and what the user is told: no server, only the
// facts that the client gathers about the connection the transfer ended on.
class NetFailuresTest : public QObject {
    Q_OBJECT

private slots:
    void tellsEachTransfer_data();
    void tellsEachTransfer();
    void tellsAChunkedBodyWhole_data();
    void tellsAChunkedBodyWhole();
};

void NetFailuresTest::tellsEachTransfer_data()
{
    QTest::addColumn<CURLcode>("result");
    QTest::addColumn<int>("socketError");
    QTest::addColumn<bool>("headerComplete");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("outcome");

    const QString none;
    const QString closed = failed(messages::kConnectionClosed);
    const QString reply = u"a reply"_s;
    // OpenSSL 3's words, through libcurl's, for a connection that ended
    // without TLS close_notify.
    const QString unexpectedEof = u"OpenSSL SSL_read: error:0A000126:SSL routines::unexpected eof while reading, errno 0"_s;
    const QString expired = u"SSL certificate problem: certificate has expired"_s;

    // A reply to read: complete, or ended by the server's close where its framing allows.
    QTest::newRow("complete") << CURLE_OK << 0 << true << false << none << reply;
    QTest::newRow("shorter than its Content-Length") << CURLE_PARTIAL_FILE << 0 << true << false << none << reply;
    QTest::newRow("framed by a close without close_notify")
        << CURLE_RECV_ERROR << 0 << true << false << unexpectedEof << reply;
    QTest::newRow("chunked, cut by the close") << CURLE_PARTIAL_FILE << 0 << true << true << none << closed;
    QTest::newRow("chunked, cut by a close without close_notify")
        << CURLE_RECV_ERROR << 0 << true << true << unexpectedEof << closed;
    QTest::newRow("closed inside the header section") << CURLE_OK << 0 << false << false << none << closed;
    QTest::newRow("closed before a byte") << CURLE_GOT_NOTHING << 0 << false << false << none << closed;

    // A reset is a socket failure wherever it comes; the words of a close
    // never turn it into one.
    QTest::newRow("reset inside the body")
        << CURLE_RECV_ERROR << kReset << true << false << u"Recv failure: Connection reset by peer"_s
        << u"failure: Socket Error # 10054\nConnection reset by peer."_s;
    QTest::newRow("reset inside a chunked body")
        << CURLE_RECV_ERROR << kReset << true << true << none
        << u"failure: Socket Error # 10054\nConnection reset by peer."_s;
    QTest::newRow("reset in the handshake")
        << CURLE_SSL_CONNECT_ERROR << kReset << false << false << u"OpenSSL SSL_connect: Connection reset by peer"_s
        << u"failure: Socket Error # 10054\nConnection reset by peer."_s;
    QTest::newRow("sending on a closed connection")
        << CURLE_SEND_ERROR << kSendOnAClosedConnection << false << false << none << kSendOnAClosedConnectionText;

    // The TLS library's reason, as libcurl passes it on.
    QTest::newRow("certificate refused") << CURLE_PEER_FAILED_VERIFICATION << 0 << false << false << expired
                                         << u"failure: Error connecting with SSL.\n"_s + expired;
    QTest::newRow("closed in the handshake")
        << CURLE_SSL_CONNECT_ERROR << 0 << false << false
        << u"OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to resolver.test:443"_s
        << u"failure: Error connecting with SSL.\n"_s + QString::fromUtf8(messages::kTlsEofDuringHandshake);
    QTest::newRow("closed in the handshake, without close_notify")
        << CURLE_SSL_CONNECT_ERROR << 0 << false << false << unexpectedEof
        << u"failure: Error connecting with SSL.\n"_s + QString::fromUtf8(messages::kTlsEofDuringHandshake);

    // The framing, in words of ours.
    QTest::newRow("bogus chunk size") << CURLE_RECV_ERROR << 0 << true << true
                                      << u"chunk hex-length char not a hex digit: 0x7a"_s
                                      << failed(messages::kBadChunkedBody);
    QTest::newRow("header line too long for libcurl 7.88") << CURLE_OUT_OF_MEMORY << 0 << false << false << none
                                                           << failed(messages::kLineTooLong);
    QTest::newRow("header line too long for libcurl 8") << static_cast<CURLcode>(100) << 0 << false << false << none
                                                        << failed(messages::kLineTooLong);

    // Connecting, and the socket errors of the last address tried.
    QTest::newRow("unknown host") << CURLE_COULDNT_RESOLVE_HOST << 0 << false << false << none
                                  << u"failure: Socket Error # 11001\nHost not found."_s;
    QTest::newRow("timed out") << CURLE_OPERATION_TIMEDOUT << 0 << false << false << none
                               << u"failure: Socket Error # 10060\nConnection timed out."_s;
    QTest::newRow("refused") << CURLE_COULDNT_CONNECT << kRefused << false << false << none
                             << u"failure: Socket Error # 10061\nConnection refused."_s;
    QTest::newRow("network unreachable") << CURLE_COULDNT_CONNECT << kNetworkUnreachable << false << false << none
                                         << u"failure: Socket Error # 10051\nNetwork is unreachable."_s;
    QTest::newRow("no route") << CURLE_COULDNT_CONNECT << kNoRoute << false << false << none
                              << u"failure: Socket Error # 10065\nNo route to host."_s;
    QTest::newRow("an error the table has no row for")
        << CURLE_COULDNT_CONNECT << kNotInTheTable << false << false << none << kNotInTheTableText;
    QTest::newRow("libcurl's own account") << CURLE_UNSUPPORTED_PROTOCOL << 0 << false << false
                                           << u"Protocol \"http\" not supported"_s
                                           << u"failure: Protocol \"http\" not supported"_s;
}

void NetFailuresTest::tellsEachTransfer()
{
    QFETCH(CURLcode, result);
    QFETCH(int, socketError);
    QFETCH(bool, headerComplete);
    QFETCH(bool, chunked);
    QFETCH(QString, account);
    QFETCH(QString, outcome);
    const TransferFacts facts{.result = result,
                              .socketError = socketError,
                              .reply = {.headerComplete = headerComplete, .chunked = chunked},
                              .account = account.toStdString()};
    QCOMPARE(outcomeOf(facts), outcome);
}

// A chunked reply that libcurl ended with its own failure, and how far its
// framing had come: after the last chunk, a trailer line too long for
// libcurl to keep leaves the body whole; anything else is a failure.
void NetFailuresTest::tellsAChunkedBodyWhole_data()
{
    QTest::addColumn<CURLcode>("result");
    QTest::addColumn<int>("socketError");
    QTest::addColumn<bool>("lastChunkCame");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<int>("longestTrailerLine");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("outcome");
    const QString reply = u"a reply"_s;
    const QString libcurl788 = u"Out of memory in chunked-encoding"_s; // libcurl 7.88: CURLE_RECV_ERROR
    const auto tooLarge = static_cast<CURLcode>(100);
    QTest::newRow("a trailer line libcurl 7.88 could not keep")
        << CURLE_RECV_ERROR << 0 << true << false << 8000 << libcurl788 << reply;
    QTest::newRow("a trailer line libcurl 8 could not keep")
        << CURLE_OUT_OF_MEMORY << 0 << true << false << 8000 << u"Out of memory in chunked-encoding"_s << reply;
    QTest::newRow("a trailer line too large for libcurl 8")
        << tooLarge << 0 << true << false << 8000 << u"Out of memory in chunked-encoding"_s << reply;
    QTest::newRow("a trailer line of exactly 16384 characters")
        << CURLE_OUT_OF_MEMORY << 0 << true << false << 16384 << libcurl788 << reply;
    QTest::newRow("a trailer line over 16384 characters")
        << CURLE_RECV_ERROR << 0 << true << false << 16385 << libcurl788 << failed(messages::kLineTooLong);
    QTest::newRow("a trailer the server broke") << CURLE_RECV_ERROR << 0 << true << true << 3
                                                << u"Malformed encoding found in chunked-encoding"_s
                                                << failed(messages::kBadChunkedBody);
    QTest::newRow("out of memory before the last chunk")
        << CURLE_OUT_OF_MEMORY << 0 << false << false << 0 << u"Out of memory"_s << u"failure: Out of memory"_s;
    QTest::newRow("reset inside the trailer") << CURLE_RECV_ERROR << kReset << true << false << 3
                                              << u"Recv failure: Connection reset by peer"_s
                                              << u"failure: Socket Error # 10054\nConnection reset by peer."_s;
    QTest::newRow("closed inside the trailer") << CURLE_PARTIAL_FILE << 0 << true << false << 3 << QString()
                                               << failed(messages::kConnectionClosed);
}

void NetFailuresTest::tellsAChunkedBodyWhole()
{
    QFETCH(CURLcode, result);
    QFETCH(int, socketError);
    QFETCH(bool, lastChunkCame);
    QFETCH(bool, broken);
    QFETCH(int, longestTrailerLine);
    QFETCH(QString, account);
    QFETCH(QString, outcome);
    const TransferFacts facts{
        .result = result,
        .socketError = socketError,
        .reply = {.headerComplete = true, .chunked = true},
        .chunks = {.lastChunkCame = lastChunkCame, .broken = broken, .longestTrailerLine = std::size_t(longestTrailerLine)},
        .account = account.toStdString()};
    QCOMPARE(outcomeOf(facts), outcome);
}

QTEST_GUILESS_MAIN(NetFailuresTest)
#include "tst_netfailures.moc"
