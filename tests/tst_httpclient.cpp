#include "core/Failure.h"
#include "core/ResolverRequest.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"
#include "net/HttpClient.h"
#include "net/NetFailures.h"
#include "core/Messages.h"
#include "WineDifferences.h"
#include "compat/QtCompat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr char kHost[] = "resolver.test";
constexpr char kOrigin[] = "https://resolver.test";

const std::string kHeaders = "Content-Type: application/json; charset=utf-8\r\n"
                             "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\r\n"
                             "Referer: https://resolver.test\r\n"
                             "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
                             "Gecko) Chrome/57.0.2987.98 Safari/537.36 LBBROWSER\r\n";

HttpRequest requestFor(const QString& link = u"https://pan.example/s/1"_s)
{
    return resolverRequest(kOrigin, link);
}

// A request's outcome in one comparable text: the body of a good reply, or
// the failure's message.
QString body(const QByteArray& bytes) { return u"body: "_s + QString::fromLatin1(bytes.toPercentEncoding()); }
QString failed(const QString& message) { return u"failure: "_s + message; }

// The Windows build's client under Wine, when the Windows checks name its
// probe (client_probe.exe): the same tables then run against it.
QString windowsClient() { return qEnvironmentVariable("PARSEMOXELURL_WINDOWS_CLIENT"); }

// The bundle that the Windows prefix fills its Root store from, when the
// Windows checks make one for this run (in a mount namespace of their own):
// the test CA goes there, and the Windows client is given no CA file, so
// that Windows' own chain engine decides the rows that trust the test CA.
QString windowsRootsBundle() { return qEnvironmentVariable("PARSEMOXELURL_WINDOWS_ROOTS"); }

// The client the tables run against: this build's HttpClient, or the Windows
// build's in a process of its own under Wine.
class ClientUnderTest {
public:
    explicit ClientUnderTest(const HttpClientSettings& settings = {})
    {
        if (windowsClient().isEmpty()) {
            local_.emplace(settings);
            return;
        }
        QStringList arguments{windowsClient(), u"--idle-seconds=%1"_s.arg(settings.idleTimeout.count()),
                              u"--max-body=%1"_s.arg(settings.maxBodyBytes),
                              u"--keep-alive=%1,%2,%3"_s.arg(settings.keepAliveIdle.count())
                                  .arg(settings.keepAliveInterval.count())
                                  .arg(settings.keepAliveProbes)};
        if (!settings.caFile.empty() && windowsRootsBundle().isEmpty())
            arguments << u"--ca-file=Z:"_s + QString::fromStdString(settings.caFile).replace(u'/', u'\\');
        for (const std::string& rule : settings.connectTo)
            arguments << u"--connect-to="_s + QString::fromStdString(rule);
        for (const std::string& rule : settings.resolve)
            arguments << u"--resolve="_s + QString::fromStdString(rule);
        windows_.start(u"wine"_s, arguments);
    }

    HttpClient& local() { return *local_; }

    // The body of a good reply, or the failure's message, in one comparable text.
    QString outcomeOf(const HttpRequest& request)
    {
        if (local_) {
            try {
                return body(QByteArray::fromStdString(local_->get(request)));
            } catch (const Failure& failure) {
                return failed(QString::fromUtf8(failure.what()));
            }
        }
        QByteArray line = QByteArray::fromStdString(request.url);
        for (const std::string& header : request.headers)
            line += '\t' + QByteArray::fromStdString(header);
        windows_.write(line + '\n');
        while (!windows_.canReadLine() && windows_.waitForReadyRead(120000)) {
        }
        if (!windows_.canReadLine())
            return noAnswer();
        const QList<QByteArray> answer = windows_.readLine().trimmed().split(' ');
        const QByteArray text = QByteArray::fromHex(answer.value(1));
        return answer.value(0) == "body" ? body(text) : failed(QString::fromUtf8(text));
    }

    ~ClientUnderTest()
    {
        windows_.closeWriteChannel();
        windows_.waitForFinished(30000);
    }

private:
    // What Wine and the probe said when no answer came: an outcome no row
    // expects, so the comparison fails with the reason in it.
    QString noAnswer()
    {
        QString how = u"it ended with status %1"_s.arg(windows_.exitCode());
        if (windows_.state() != QProcess::NotRunning)
            how = u"no line in 120 s"_s;
        else if (windows_.exitStatus() == QProcess::CrashExit)
            how = u"it crashed"_s;
        const QString said = QString::fromLocal8Bit(windows_.readAllStandardError()).trimmed();
        return u"no answer from the Windows client (%1): %2"_s.arg(how, said);
    }

    std::optional<HttpClient> local_;
    QProcess windows_;
};

QString outcomeOf(ClientUnderTest& client, const HttpRequest& request = requestFor())
{
    return client.outcomeOf(request);
}

QString resetFailure() { return failed(u"Socket Error # 10054\nConnection reset by peer."_s); }

// Under Wine a reset may read as the server's close (WineDifferences.h): a
// check that expects the reset is expected to fail where the outcome is what
// that close gives (`closed`: in the TLS handshake, the handshake's failure),
// and only there.
void expectWinesCloseForAReset(const QString& expected, const QString& outcome,
                               const QString& closed = failed(QString::fromUtf8(messages::kConnectionClosed)))
{
    if (!windowsClient().isEmpty() && expected == resetFailure() && outcome == closed)
        QEXPECT_FAIL("", wine_differences::kResetReadsAsClose, Continue);
}

// Where the client finds its trusted roots in a TLS case.
enum class Trust { TestCaFile, SystemRoots, HashedFolder };

// A reply the server sends, what it does then, and the request's outcome.
struct ReplyRow {
    const char* name;
    QByteArray reply;
    Then then;
    QString outcome;
};

std::vector<ReplyRow> replyRows()
{
    const QString closed = failed(QString::fromUtf8(messages::kConnectionClosed));
    const QString tooLong = failed(QString::fromUtf8(messages::kLineTooLong));
    const QString notFound = failed(u"HTTP/1.1 404 Not Found"_s);
    const QString tooLarge = failed(QString::fromStdString(replyTooLargeText(HttpClientSettings().maxBodyBytes)));
    const QByteArray pastTheBound(int(HttpClientSettings().maxBodyBytes) + 4096, 'x');
    QByteArray manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 20000; ++i)
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": value\r\n";
    using enum Then;
    return {
        // Bodies as they arrive.
        {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", KeepOpen, body("hello")},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n", KeepOpen,
         body("hello")},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nhello", Close, body("hello")},
        {"until close without close_notify", "HTTP/1.1 200 OK\r\n\r\nhello", Drop, body("hello")},
        {"shorter than Content-Length, then close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", Close,
         body("hello")},
        {"empty 204", "HTTP/1.1 204 No Content\r\n\r\n", KeepOpen, body(QByteArray())},
        {"chunked with a trailer field",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Checksum: abc\r\n\r\n", KeepOpen, body("ok")},
        {"chunked with several trailer fields",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\n\r\n", KeepOpen,
         body("ok")},
        // A trailer line is good up to the header line bound. Debian's
        // libcurl keeps 4 KiB of one and gives up past that, the body whole
        // by then; the Windows build's keeps a whole line of that bound.
        {"chunked with a trailer line of exactly 16384 characters",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Long: " + QByteArray(16376, 'a')
             + "\r\n\r\n",
         KeepOpen, body("ok")},
        // Debian's libcurl gives up on it before it is past the bound: its
        // body is shown.
        {"chunked with a trailer line over 16384 characters",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Long: " + QByteArray(20000, 'a')
             + "\r\n\r\n",
         KeepOpen, windowsClient().isEmpty() ? body("ok") : tooLong},
        {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", KeepOpen,
         body("ok")},
        {"bytes as sent, not decompressed",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/plain; charset=gbk\r\nContent-Length: 4\r\n\r\n"
             + QByteArray("\x1f\x8b\xff\x00", 4),
         KeepOpen, body(QByteArray("\x1f\x8b\xff\x00", 4))},

        // Replies that fail.
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot", KeepOpen, notFound},
        {"not found, with a page past the body's bound",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 262144\r\n\r\n" + QByteArray(256 * 1024, 'x'), KeepOpen, notFound},
        {"not found, its page never coming", "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n<html>", Stall,
         notFound},
        {"redirect not followed",
         "HTTP/1.1 302 Found\r\nLocation: https://resolver.test/elsewhere\r\nContent-Length: 0\r\n\r\n", KeepOpen,
         failed(u"HTTP/1.1 302 Found"_s)},
        {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", KeepOpen, failed(u"HTTP/1.1 304 Not Modified"_s)},
        {"HTTP/1.0 server error", "HTTP/1.0 500 Internal Server Error\r\n\r\n", Close,
         failed(u"HTTP/1.0 500 Internal Server Error"_s)},
        {"1xx other than 100", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", KeepOpen,
         failed(u"HTTP/1.1 103 Early Hints"_s)},
        {"closed before replying", "", Close, closed},
        {"reset after the request", "", Reset, resetFailure()},
        {"closed inside the status line", "HTTP/1.1 2", Close, closed},
        {"reset inside the status line", "HTTP/1.1 2", Reset, resetFailure()},
        {"closed inside the header section", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", Close, closed},
        {"dropped inside the header section", "HTTP/1.1 200 OK\r\nContent-Le", Drop, closed},
        {"closed inside a chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", Close, closed},
        {"header line over 16384 characters",
         "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16377, 'a') + "\r\nContent-Length: 0\r\n\r\n", KeepOpen, tooLong},
        {"header line of exactly 16384 characters passes the line check",
         "HTTP/1.1 404 Not Found\r\nX-Long: " + QByteArray(16376, 'a') + "\r\nContent-Length: 0\r\n\r\n", KeepOpen,
         notFound},
        {"status line over 16384 characters", "HTTP/1.1 404 " + QByteArray(16400, 'N') + "\r\nContent-Length: 0\r\n\r\n",
         KeepOpen, tooLong},
        {"header line too long for libcurl", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200000, 'a') + "\r\n\r\n", Close,
         tooLong},
        // Failures that libcurl finds, in words of ours (libcurl's own change
        // from one of its versions to the next).
        {"bogus chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", KeepOpen,
         failed(QString::fromUtf8(messages::kBadChunkedBody))},
        {"thousands of header lines", manyHeaders + "Content-Length: 2\r\n\r\n{}", KeepOpen,
         failed(QString::fromUtf8(messages::kHeaderTooLarge))},
        // Lengths past 4 GiB, where a 32-bit count would wrap to 5 and take
        // five bytes as the whole body.
        {"Content-Length past 4 GiB, the body past the bound",
         "HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\n" + pastTheBound, KeepOpen, tooLarge},
        {"chunk size past 4 GiB, the body past the bound",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000005\r\n" + pastTheBound, KeepOpen, tooLarge},
    };
}

// While set, every allocation of at least this many bytes fails, as it would
// when memory runs out.
std::atomic<std::size_t> failAllocationsFrom{0};

} // namespace


void* operator new(std::size_t size)
{
    const std::size_t limit = failAllocationsFrom;
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void sendsExactRequestAndReusesConnection();
    void resumesTheTlsSessionOnANewConnection();
    void keepsCookiesForTheRun();
    void ignoresProxyVariables();
    void answersReplies_data();
    void answersReplies();
    void trustsRootsInAHashedFolder();
    void trustsTheIntermediateTheServerSends();
    void trustsACertificateValidPast2038();
    void reportsTlsFailures_data();
    void reportsTlsFailures();
    void reportsSocketFailures();
    void standsAloneAfterAnother_data();
    void standsAloneAfterAnother();
    void endsStalledReplies();
    void waitsForTheConnectionOfAResend();
    void tellsTheResendsOwnFailure();
    void waitsWhileBytesKeepComing();
    void timesTheConnectionItKeeps();
    void tellsEachAddressAlone_data();
    void tellsEachAddressAlone();
    void findsAForgottenConnectionDead_data();
    void findsAForgottenConnectionDead();
    void looksUpAgainAfterHostNotFound();
    void followsANameThatMoves();
    void boundsTheBody();
    void keepsCallbackFailuresOutOfLibcurl();
    void refusesLinksTooLongToSend();
    void loadsLibcurlAtFirstRequestAndRetries();
    void refusesALibcurlWithoutOpenSsl_data();
    void refusesALibcurlWithoutOpenSsl();

private:
    HttpClientSettings settingsFor(const TlsServer& server) const
    {
        HttpClientSettings settings;
        settings.caFile = certificates_->caFile;
        settings.connectTo = {connectToLoopback(kHost, server.port())};
        return settings;
    }
    TlsServer::Options good() const { return {&certificates_->good}; }

    // A server whose certificate fails, where the client finds its roots,
    // and what the TLS library's account must contain.
    struct TlsRow {
        const char* name;
        TlsServer::Options server;
        Trust trust;
        QString detail;
        const char* host = kHost; // the resolver's name in the request
    };
    std::vector<TlsRow> tlsRows() const;

    struct Situation;
    struct Stage;
    std::vector<Situation> situations() const;
    Stage stage(const Situation& situation) const;
    static Stage onTheSameOrigin(Stage& before, const Situation& situation);
    QString outcomeAlone(const Situation& situation);
    bool meetsItsRow(const Situation& situation, const QString& outcome) const;
    void expectWineDifferences(const Situation& situation, const QString& outcome) const;

    std::unique_ptr<TestCertificates> certificates_;
    QHash<QString, QString> alone_; // each situation's outcome on a fresh client, by name
};

void HttpClientTest::initTestCase()
{
    // Where a run configures the TLS library's security level
    // (tst_httpclient_security_level_1), it must have taken: else the table
    // would show nothing of the client's own level.
    if (const QString level = qEnvironmentVariable("PARSEMOXELURL_SYSTEM_SECURITY_LEVEL"); !level.isEmpty()) {
        const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        QCOMPARE(SSL_CTX_get_security_level(context.get()), level.toInt());
    }
    certificates_ = std::make_unique<TestCertificates>(kHost);
    if (!windowsRootsBundle().isEmpty()) {
        QFile bundle(windowsRootsBundle());
        QFile ca(QString::fromStdString(certificates_->caFile));
        QVERIFY(bundle.open(QIODevice::WriteOnly | QIODevice::Truncate) && ca.open(QIODevice::ReadOnly));
        QVERIFY(bundle.write(ca.readAll()) > 0);
    }
}

// To a server that would rather speak HTTP/2, too, the request goes in
// HTTP/1.1.
void HttpClientTest::sendsExactRequestAndReusesConnection()
{
    TlsServer server({.identity = &certificates_->good, .offersHttp2 = true});
    server.enqueue(okReply("first"));
    server.enqueue(okReply("second"));
    ClientUnderTest client(settingsFor(server));
    const HttpRequest request = requestFor(u"https://pan.example/s?id=1&pwd=%41#part"_s);

    QCOMPARE(outcomeOf(client, request), body("first"));
    QCOMPARE(outcomeOf(client, request), body("second"));

    const std::string expected = "GET /drive/vd?url=https://pan.example/s?id=1&pwd=%41 HTTP/1.1\r\n"
                                 "Host: resolver.test\r\n"
        + kHeaders + "\r\n";
    const std::vector<std::string> received = server.requests();
    QCOMPARE(received.size(), 2u);
    QCOMPARE(received[0], expected);
    QCOMPARE(received[1], expected);
    QCOMPARE(server.connectionsAccepted(), 1);
}

// The server closes the connection after its reply: the next request's new
// connection resumes the TLS session of the first.
void HttpClientTest::resumesTheTlsSessionOnANewConnection()
{
    TlsServer server(good());
    server.enqueue(okReply("first"), Then::Close);
    server.enqueue(okReply("second"));
    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client), body("first"));
    QCOMPARE(outcomeOf(client), body("second"));
    QCOMPARE(server.connectionsAccepted(), 2);
    QCOMPARE(server.resumedConnections(), std::vector<int>{2});
}

void HttpClientTest::keepsCookiesForTheRun()
{
    TlsServer server(good());
    // Cookies count whatever the reply's status.
    server.enqueue("HTTP/1.1 404 Not Found\r\nSet-Cookie: sid=abc; Path=/\r\n"
                   "Set-Cookie: deep=1; Path=/drive\r\nContent-Length: 0\r\n\r\n");
    server.enqueue(okReply("ok"));
    server.enqueue(okReply("fresh"));

    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client), failed(u"HTTP/1.1 404 Not Found"_s));
    QCOMPARE(outcomeOf(client), body("ok"));
    ClientUnderTest restarted(settingsFor(server));
    QCOMPARE(outcomeOf(restarted), body("fresh"));

    const std::vector<std::string> received = server.requests();
    QCOMPARE(received.size(), 3u);
    const std::string line = "GET /drive/vd?url=https://pan.example/s/1 HTTP/1.1\r\nHost: resolver.test\r\n";
    QCOMPARE(received[0], line + kHeaders + "\r\n");
    QCOMPARE(received[1], line + "Cookie: deep=1; sid=abc\r\n" + kHeaders + "\r\n");
    QCOMPARE(received[2], line + kHeaders + "\r\n");
}

void HttpClientTest::ignoresProxyVariables()
{
    TlsServer server(good());
    server.enqueue(okReply("direct"));
    qputenv("https_proxy", "http://127.0.0.1:9");
    qputenv("HTTPS_PROXY", "http://127.0.0.1:9");
    ClientUnderTest client(settingsFor(server));
    const QString outcome = outcomeOf(client);
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    QCOMPARE(outcome, body("direct"));
}

void HttpClientTest::answersReplies_data()
{
    QTest::addColumn<int>("row");
    const std::vector<ReplyRow> rows = replyRows();
    for (std::size_t row = 0; row < rows.size(); ++row)
        QTest::newRow(rows[row].name) << int(row);
}

// Each reply as the first of a client's requests, and as the next one on a
// connection kept open after a good reply: the same outcome either way.
void HttpClientTest::answersReplies()
{
    QFETCH(int, row);
    const ReplyRow reply = replyRows()[std::size_t(row)];

    TlsServer fresh(good());
    fresh.enqueue(reply.reply.toStdString(), reply.then);
    ClientUnderTest client(settingsFor(fresh));
    const QString outcome = outcomeOf(client);
    expectWinesCloseForAReset(reply.outcome, outcome);
    QCOMPARE(outcome, reply.outcome);
    QCOMPARE(fresh.requests().size(), 1u); // nothing retried or followed

    TlsServer kept(good());
    kept.enqueue(okReply("before"));
    // Twice: when a kept connection ends before the reply's first byte,
    // libcurl sends the request once more on a new connection.
    for (int i = 0; i < 2; ++i)
        kept.enqueue(reply.reply.toStdString(), reply.then);
    ClientUnderTest keeping(settingsFor(kept));
    QCOMPARE(outcomeOf(keeping), body("before"));
    const QString keptOutcome = outcomeOf(keeping);
    expectWinesCloseForAReset(reply.outcome, keptOutcome);
    QCOMPARE(keptOutcome, reply.outcome);
    // The row's request went out on the connection the good reply left open,
    // and once more on a new one only when not a byte of the reply came
    // before that connection ended: never a second GET after part of a reply.
    QCOMPARE(kept.connectionsOfRequests().at(1), 1);
    QCOMPARE(kept.requests().size(), reply.reply.isEmpty() ? 3u : 2u);
}

void HttpClientTest::trustsRootsInAHashedFolder()
{
    if (!windowsClient().isEmpty())
        QSKIP("a folder of roots is a setting of the Linux build");
    TlsServer server(good());
    server.enqueue(okReply("trusted"));
    HttpClientSettings settings = settingsFor(server);
    settings.caFile.clear();
    settings.caDirectory = certificates_->caDirectory;
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), body("trusted"));
}

// A chain up to the trusted root through the intermediate that comes with
// the server's certificate, and through nothing else.
void HttpClientTest::trustsTheIntermediateTheServerSends()
{
    TlsServer server({.identity = &certificates_->viaIntermediateOfCa, .issuer = &certificates_->intermediateOfCa});
    server.enqueue(okReply("trusted"));
    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client), body("trusted"));
}

// Until 2050, which a 32-bit time would take for a date before 1970.
void HttpClientTest::trustsACertificateValidPast2038()
{
    TlsServer server({.identity = &certificates_->validPast2038});
    server.enqueue(okReply("trusted"));
    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client), body("trusted"));
}

std::vector<HttpClientTest::TlsRow> HttpClientTest::tlsRows() const
{
    const TestCertificates& made = *certificates_;
    const QString hostMismatch = u"hostname mismatch"_s;
    return {
        {"expired", {&made.expired}, Trust::TestCaFile, u"certificate has expired"_s},
        {"valid only from 2040", {&made.validFrom2040}, Trust::TestCaFile, u"certificate is not yet valid"_s},
        {"other host", {&made.wrongHost}, Trust::TestCaFile, hostMismatch},
        {"host only in the subject's common name", {&made.hostOnlyInCommonName}, Trust::TestCaFile, hostMismatch},
        {"subjectAltName without a DNS name", {&made.emailAltNameOnly}, Trust::TestCaFile, hostMismatch},
        {"self-signed", {&made.selfSigned}, Trust::TestCaFile, u"self-signed certificate"_s},
        {"intermediate not sent", {&made.viaIntermediateOfCa}, Trust::TestCaFile,
         u"unable to get local issuer certificate"_s},
        // Weak chains under the trusted CA, refused at the TLS library's
        // security level 2 whatever the system configures.
        {"leaf signed with SHA-1", {&made.signedWithSha1}, Trust::TestCaFile,
         u"CA signature digest algorithm too weak"_s},
        {"1024-bit RSA leaf", {&made.rsa1024}, Trust::TestCaFile, u"EE certificate key too weak"_s},
        {"1024-bit RSA intermediate", {.identity = &made.viaRsa1024Intermediate, .issuer = &made.rsa1024IntermediateOfCa},
         Trust::TestCaFile, u"CA certificate key too weak"_s},
        // res*.example.test for resolver.example.test: the client's own check
        // refuses it, before libcurl's.
        {"partial-label wildcard", {&made.partialWildcard}, Trust::TestCaFile, hostMismatch,
         TestCertificates::kPartialWildcardHost},
        {"CA not among the system's roots", {&made.good}, Trust::SystemRoots, u"unable to get local issuer certificate"_s},
        {"intermediate in the folder, its root nowhere", {&made.viaIntermediate}, Trust::HashedFolder,
         u"unable to get issuer certificate"_s},
        {"TLS 1.1 only", {.identity = &made.good, .maxTlsVersion = TLS1_1_VERSION, .minTlsVersion = TLS1_VERSION},
         Trust::TestCaFile, u"protocol version"_s},
        {"closed during the handshake", {}, Trust::TestCaFile, QString::fromUtf8(messages::kTlsEofDuringHandshake)},
    };
}

void HttpClientTest::reportsTlsFailures_data()
{
    QTest::addColumn<int>("row");
    const std::vector<TlsRow> rows = tlsRows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The system's roots and a folder of roots are the Linux build's;
        // tst_windows checks the Windows store.
        if (rows[row].trust == Trust::TestCaFile || windowsClient().isEmpty())
            QTest::newRow(rows[row].name) << int(row);
    }
}

void HttpClientTest::reportsTlsFailures()
{
    QFETCH(int, row);
    const TlsRow failure = tlsRows()[std::size_t(row)];
    TlsServer tls(failure.server);
    tls.enqueue(okReply("never"));
    HttpClientSettings settings = settingsFor(tls);
    settings.connectTo = {connectToLoopback(failure.host, tls.port())};
    if (failure.trust != Trust::TestCaFile)
        settings.caFile.clear();
    if (failure.trust == Trust::HashedFolder)
        settings.caDirectory = certificates_->caDirectory;
    ClientUnderTest client(settings);

    const QString message = outcomeOf(client, resolverRequest("https://" + std::string(failure.host), u"x"_s));
    QVERIFY2(message.startsWith(failed(u"Error connecting with SSL.\n"_s)), qPrintable(message));
    QVERIFY2(message.contains(failure.detail), qPrintable(message));
    QVERIFY(tls.requests().empty());
}

void HttpClientTest::reportsSocketFailures()
{
    HttpClientSettings refused;
    refused.connectTo = {connectToLoopback(kHost, TlsServer::closedPort())};
    ClientUnderTest refusedClient(refused);
    QCOMPARE(outcomeOf(refusedClient), failed(u"Socket Error # 10061\nConnection refused."_s));

    ClientUnderTest unknownHost;
    QCOMPARE(outcomeOf(unknownHost, resolverRequest("https://no-such-host.invalid", u"x"_s)),
             failed(u"Socket Error # 11001\nHost not found."_s));
}

// What one request meets in the pair table: a reply row, a TLS row, a
// refused connection or an unknown host, each on a server (or port) of its
// own, so that one client can meet several in turn.
struct HttpClientTest::Situation {
    enum class Kind { Reply, Tls, Refused, UnknownHost } kind;
    int row = 0; // in replyRows() or tlsRows()
    QString name;
    bool fails = true;
};

// A situation made real: its server, if any, and the request that meets it.
struct HttpClientTest::Stage {
    std::unique_ptr<TlsServer> server;
    HttpRequest request;
    std::string connectTo; // none for the unknown host
};

// The next request on the origin of `before`, whose server gets the
// situation's reply too (a reply situation).
HttpClientTest::Stage HttpClientTest::onTheSameOrigin(Stage& before, const Situation& situation)
{
    const ReplyRow reply = replyRows()[std::size_t(situation.row)];
    before.server->enqueue(reply.reply.toStdString(), reply.then);
    return {nullptr, before.request, before.connectTo};
}

// Whether an outcome is the one the situation's row gives.
bool HttpClientTest::meetsItsRow(const Situation& situation, const QString& outcome) const
{
    using Kind = Situation::Kind;
    switch (situation.kind) {
    case Kind::Refused:
        return outcome == failed(u"Socket Error # 10061\nConnection refused."_s);
    case Kind::UnknownHost:
        return outcome == failed(u"Socket Error # 11001\nHost not found."_s);
    case Kind::Reply:
        return outcome == replyRows()[std::size_t(situation.row)].outcome;
    case Kind::Tls:
        return outcome.startsWith(failed(u"Error connecting with SSL.\n"_s))
            && outcome.contains(tlsRows()[std::size_t(situation.row)].detail);
    }
    return false;
}

// Under Wine, a reset may read as the server's close: a reset row's check is
// expected to fail there when it does.
void HttpClientTest::expectWineDifferences(const Situation& situation, const QString& outcome) const
{
    if (situation.kind == Situation::Kind::Reply)
        expectWinesCloseForAReset(replyRows()[std::size_t(situation.row)].outcome, outcome);
}

HttpClientTest::Stage HttpClientTest::stage(const Situation& situation) const
{
    using Kind = Situation::Kind;
    Stage stage;
    if (situation.kind == Kind::UnknownHost) {
        stage.request = resolverRequest("https://no-such-host.invalid", u"x"_s);
        return stage;
    }
    std::uint16_t port = 0;
    const char* host = kHost;
    if (situation.kind == Kind::Refused) {
        port = TlsServer::closedPort();
    } else if (situation.kind == Kind::Reply) {
        const ReplyRow reply = replyRows()[std::size_t(situation.row)];
        stage.server = std::make_unique<TlsServer>(good());
        stage.server->enqueue(reply.reply.toStdString(), reply.then);
    } else {
        const TlsRow tls = tlsRows()[std::size_t(situation.row)];
        stage.server = std::make_unique<TlsServer>(tls.server);
        stage.server->enqueue(okReply("never"));
        host = tls.host;
    }
    if (stage.server)
        port = stage.server->port();
    const std::string at = std::string(host) + ":" + std::to_string(port);
    stage.request = resolverRequest("https://" + at, u"https://pan.example/s/1"_s);
    stage.connectTo = at + ":127.0.0.1:" + std::to_string(port);
    return stage;
}

QString HttpClientTest::outcomeAlone(const Situation& situation)
{
    if (!alone_.contains(situation.name)) {
        Stage only = stage(situation);
        HttpClientSettings settings;
        settings.caFile = certificates_->caFile;
        if (!only.connectTo.empty())
            settings.connectTo = {only.connectTo};
        ClientUnderTest client(settings);
        alone_.insert(situation.name, outcomeOf(client, only.request));
    }
    return alone_.value(situation.name);
}

// The situations that pairs are made of, from the rows of the tables above.
std::vector<HttpClientTest::Situation> HttpClientTest::situations() const
{
    using Kind = Situation::Kind;
    std::vector<Situation> all{{Kind::Refused, 0, u"refused"_s}, {Kind::UnknownHost, 0, u"unknown host"_s}};
    const std::vector<ReplyRow> replies = replyRows();
    for (std::size_t row = 0; row < replies.size(); ++row) {
        all.push_back({Kind::Reply, int(row), QString::fromUtf8(replies[row].name),
                       replies[row].outcome.startsWith(u"failure: "_s)});
    }
    const std::vector<TlsRow> tls = tlsRows();
    for (std::size_t row = 0; row < tls.size(); ++row) {
        if (tls[row].trust == Trust::TestCaFile) // one client, one set of trusted roots
            all.push_back({Kind::Tls, int(row), QString::fromUtf8(tls[row].name)});
    }
    return all;
}

// Pairs of requests on one client: each request's outcome is its row's, and
// the second's is what it is alone. Every socket failure before and after
// every TLS failure and every failure that libcurl finds in the reply's
// framing; a good reply after every failure, on an origin of its own and,
// after every failing reply, on the same origin (the TLS session, and a
// connection the failure leaves open, carried from the one to the other).
void HttpClientTest::standsAloneAfterAnother_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");
    QTest::addColumn<bool>("oneOrigin");
    const std::vector<Situation> all = situations();
    const auto named = [&](const QString& name) {
        return int(std::find_if(all.begin(), all.end(), [&](const Situation& s) { return s.name == name; }) - all.begin());
    };
    const QList<int> socketFailures{named(u"refused"_s), named(u"unknown host"_s), named(u"reset after the request"_s)};
    QList<int> otherFailures{named(u"bogus chunk size"_s), named(u"thousands of header lines"_s),
                             named(u"header line too long for libcurl"_s), named(u"closed inside a chunked body"_s)};
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind == Situation::Kind::Tls)
            otherFailures << int(i);
    }
    const auto add = [&](int first, int then, bool oneOrigin = false) {
        QTest::addRow("%s, then %s%s", qPrintable(all[std::size_t(first)].name),
                      qPrintable(all[std::size_t(then)].name), oneOrigin ? " on the same origin" : "")
            << first << then << oneOrigin;
    };
    for (const int socket : socketFailures) {
        for (const int other : otherFailures) {
            add(socket, other);
            add(other, socket);
        }
    }
    const int success = named(u"Content-Length"_s);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].fails)
            add(int(i), success);
        if (all[i].fails && all[i].kind == Situation::Kind::Reply)
            add(int(i), success, true);
    }
}

void HttpClientTest::standsAloneAfterAnother()
{
    QFETCH(int, first);
    QFETCH(int, then);
    QFETCH(bool, oneOrigin);
    const std::vector<Situation> all = situations();
    const Situation& one = all[std::size_t(first)];
    const Situation& second = all[std::size_t(then)];
    const QString alone = outcomeAlone(second);
    Stage before = stage(one);
    Stage after = oneOrigin ? onTheSameOrigin(before, second) : stage(second);
    HttpClientSettings settings;
    settings.caFile = certificates_->caFile;
    for (const Stage* staged : {&before, &after}) {
        if (!staged->connectTo.empty() && (staged == &before || !oneOrigin))
            settings.connectTo.push_back(staged->connectTo);
    }
    ClientUnderTest client(settings);
    const QString firstOutcome = outcomeOf(client, before.request);
    expectWineDifferences(one, firstOutcome);
    QVERIFY2(meetsItsRow(one, firstOutcome), qPrintable(firstOutcome));
    const QString secondOutcome = outcomeOf(client, after.request);
    expectWineDifferences(second, secondOutcome);
    QVERIFY2(meetsItsRow(second, secondOutcome), qPrintable(secondOutcome));
    QCOMPARE(secondOutcome, alone);
}

void HttpClientTest::endsStalledReplies()
{
    TlsServer server(good());
    server.enqueue("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", Then::Stall);
    server.enqueue(okReply("after"));
    HttpClientSettings settings = settingsFor(server);
    settings.idleTimeout = std::chrono::seconds(1);
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), failed(u"Socket Error # 10060\nConnection timed out."_s));
    QCOMPARE(outcomeOf(client), body("after"));

    // Connected, but the server never answers the TLS handshake.
    TlsServer silent({.identity = nullptr, .silent = true});
    HttpClientSettings silentSettings = settingsFor(silent);
    silentSettings.idleTimeout = std::chrono::seconds(1);
    ClientUnderTest silentClient(silentSettings);
    QCOMPARE(outcomeOf(silentClient), failed(u"Socket Error # 10060\nConnection timed out."_s));
}

// A kept connection that the server closes under the next request: libcurl
// sends it again on a new connection, and that connection may take as long
// to stand as the system allows, like the first one; the idle clock starts
// once it stands.
void HttpClientTest::waitsForTheConnectionOfAResend()
{
    constexpr auto kIdle = std::chrono::seconds(1);
    constexpr auto kHeld = std::chrono::milliseconds(2500);
    TlsServer server(good());
    server.enqueue(okReply("first"));
    server.enqueue("", Then::Close);
    server.enqueue(okReply("sent again"));
    HttpClientSettings settings = settingsFor(server);
    settings.idleTimeout = kIdle;
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), body("first"));

    server.holdNewConnectionsFor(kHeld);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(outcomeOf(client), body("sent again"));
    QVERIFY2(clock.elapsed() >= kHeld.count(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(server.connectionsAccepted(), 2);
}

// The kept connection is reset under the request, and the new connection of
// the resend fails in its own way: the user reads that failure, in its own
// words, not the first connection's reset.
void HttpClientTest::tellsTheResendsOwnFailure()
{
    TlsServer server({.identity = &certificates_->good, .laterIdentity = &certificates_->expired});
    server.enqueue(okReply("first"));
    server.enqueue("", Then::Reset);
    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client), body("first"));
    const QString outcome = outcomeOf(client);
    QVERIFY2(outcome.startsWith(failed(u"Error connecting with SSL.\n"_s))
                 && outcome.contains(u"certificate has expired"_s),
             qPrintable(outcome));
    QCOMPARE(server.connectionsAccepted(), 2);
    QCOMPARE(server.requests().size(), 2u);
}

// The idle time counts from the last byte: a reply that comes a byte at a
// time, each a third of the idle time after the one before, is read to its
// end however long it takes in all (here more than twice the idle time); the
// same reply stopping short ends after the idle time.
void HttpClientTest::waitsWhileBytesKeepComing()
{
    constexpr auto kIdle = std::chrono::seconds(3);
    constexpr auto kGap = std::chrono::milliseconds(1000);
    TlsServer server(good());
    server.enqueue({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", .trickled = "trickle", .gap = kGap});
    server.enqueue({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", .trickled = "tri", .gap = kGap});
    HttpClientSettings settings = settingsFor(server);
    settings.idleTimeout = kIdle;
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), body("trickle"));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(outcomeOf(client), failed(u"Socket Error # 10060\nConnection timed out."_s));
    const auto lastByte = 3 * kGap;
    const auto elapsed = std::chrono::milliseconds(clock.elapsed());
    QVERIFY2(elapsed >= lastByte + kIdle && elapsed < lastByte + 3 * kIdle, qPrintable(QString::number(clock.elapsed())));
}

namespace {

// A listener on `address` whose accept queue is full, so that the system
// drops new connection attempts until release() empties it: a connection then
// stands at the client's next attempt, and nothing ever answers on it.
class FullListener {
public:
    FullListener(const char* address, std::uint16_t port)
    {
        const bool v6 = std::string_view(address).find(':') != std::string_view::npos;
        socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        sockaddr_storage storage{};
        if (v6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(port);
            inet_pton(AF_INET6, address, &in6.sin6_addr);
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
            in4.sin_family = AF_INET;
            in4.sin_port = htons(port);
            inet_pton(AF_INET, address, &in4.sin_addr);
        }
        auto* at = reinterpret_cast<sockaddr*>(&storage);
        // Close-on-exec, as the test servers' sockets: a filler held open in
        // the Windows client's processes would fill the queue again.
        listener_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, at, length) != 0 || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, at, &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                         : reinterpret_cast<sockaddr_in&>(storage).sin_port);
        for (int& filler : fillers_) {
            filler = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, at, length);
        }
    }
    ~FullListener()
    {
        release();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

    void release()
    {
        for (int& filler : fillers_) {
            if (filler >= 0)
                ::close(filler);
            filler = -1;
        }
        ::fcntl(listener_, F_SETFL, O_NONBLOCK);
        for (int queued; (queued = ::accept(listener_, nullptr, nullptr)) >= 0;)
            ::close(queued);
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    int fillers_[2] = {-1, -1};
};

} // namespace

// A name with two addresses: the first connects late, after the client has
// also tried the second, which never connects. The idle time runs on the
// connection that stands, from when it stands.
void HttpClientTest::timesTheConnectionItKeeps()
{
    constexpr auto kIdle = std::chrono::seconds(1);
    std::optional<FullListener> first;
    std::optional<FullListener> second;
    // The port ::1 is given may be taken on 127.0.0.1: then another port.
    for (int attempt = 0; !second && attempt < 20; ++attempt) {
        try {
            first.emplace("::1", 0);
        } catch (const std::runtime_error&) {
            QSKIP("this machine cannot listen on ::1, so no name here has two addresses that answer");
        }
        try {
            second.emplace("127.0.0.1", first->port());
        } catch (const std::runtime_error&) {
        }
    }
    QVERIFY2(second, "no port free on both ::1 and 127.0.0.1");

    HttpClientSettings settings;
    settings.caFile = certificates_->caFile;
    const std::string port = std::to_string(first->port());
    settings.connectTo = {std::string(kHost) + ":443:two-addresses.test:" + port};
    settings.resolve = {"two-addresses.test:" + port + ":[::1],127.0.0.1"};
    settings.idleTimeout = kIdle;
    ClientUnderTest client(settings);

    QElapsedTimer clock;
    clock.start();
    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        first->release();
    });
    const QString outcome = outcomeOf(client);
    releaser.join();
    QCOMPARE(outcome, failed(u"Socket Error # 10060\nConnection timed out."_s));
    // The system retries a dropped connection attempt after a second or so.
    QVERIFY2(clock.elapsed() < 4000 + 3 * 1000 * kIdle.count(), qPrintable(QString::number(clock.elapsed())));
}

namespace {

// The tests that need a network of their own run in one that
// tests/private_network.sh makes: only the loopback interface, so that an
// address anywhere else is unreachable without a packet leaving, a firewall
// that only they use, and a hosts file of their own.
bool inPrivateNetwork() { return qEnvironmentVariable("PARSEMOXELURL_PRIVATE_NETWORK") == u"1"_s; }

// No interface but loopback: no packet of the tests can leave.
bool onlyLoopback()
{
    const std::unique_ptr<struct if_nameindex, decltype(&if_freenameindex)> interfaces(if_nameindex(),
                                                                                       &if_freenameindex);
    for (const struct if_nameindex* one = interfaces.get(); one && one->if_index != 0; ++one) {
        if (std::string_view(one->if_name) != "lo")
            return false;
    }
    return interfaces != nullptr;
}

#define REQUIRE_PRIVATE_NETWORK()                                                                                     \
    do {                                                                                                               \
        if (!inPrivateNetwork())                                                                                       \
            QSKIP("needs a network of its own: tst_httpclient_private_network runs it there");                         \
        QVERIFY2(onlyLoopback(), "the private network has an interface other than loopback");                         \
    } while (false)

// The private network's firewall, told `arguments`.
void nft(const QStringList& arguments)
{
    if (QProcess::execute(u"nft"_s, arguments) != 0)
        throw std::runtime_error("nft " + arguments.join(u' ').toStdString() + " failed");
}

// The firewall of the private network, told to drop every packet of one
// connection, both ways, without a word to either end: as a router that has
// forgotten the connection does.
class ForgottenConnection {
public:
    explicit ForgottenConnection(std::uint16_t clientPort)
    {
        const QString port = QString::number(clientPort);
        nft({u"add"_s, u"table"_s, u"inet"_s, u"forgotten"_s});
        nft({u"add"_s, u"chain"_s, u"inet"_s, u"forgotten"_s, u"input"_s,
             u"{ type filter hook input priority 0 ; }"_s});
        nft({u"add"_s, u"rule"_s, u"inet"_s, u"forgotten"_s, u"input"_s, u"tcp"_s, u"sport"_s, port, u"drop"_s});
        nft({u"add"_s, u"rule"_s, u"inet"_s, u"forgotten"_s, u"input"_s, u"tcp"_s, u"dport"_s, port, u"drop"_s});
    }
    ~ForgottenConnection() { nft({u"delete"_s, u"table"_s, u"inet"_s, u"forgotten"_s}); }

};

// The firewall of the private network, counting the connections the client
// starts to one address and port (their first packets).
class ConnectionAttempts {
public:
    ConnectionAttempts(const QString& address, std::uint16_t port)
    {
        nft({u"add"_s, u"table"_s, u"inet"_s, u"attempts"_s});
        nft({u"add"_s, u"counter"_s, u"inet"_s, u"attempts"_s, u"made"_s});
        nft({u"add"_s, u"chain"_s, u"inet"_s, u"attempts"_s, u"output"_s,
             u"{ type filter hook output priority 0 ; }"_s});
        nft({u"add"_s, u"rule"_s, u"inet"_s, u"attempts"_s, u"output"_s, address.contains(u':') ? u"ip6"_s : u"ip"_s,
             u"daddr"_s, address, u"tcp"_s, u"dport"_s, QString::number(port), u"tcp"_s, u"flags"_s, u"&"_s,
             u"(syn|ack)"_s, u"=="_s, u"syn"_s, u"counter"_s, u"name"_s, u"made"_s});
    }
    ~ConnectionAttempts() { QProcess::execute(u"nft"_s, {u"delete"_s, u"table"_s, u"inet"_s, u"attempts"_s}); }

    int count() const
    {
        QProcess nft;
        nft.start(u"nft"_s, {u"list"_s, u"counter"_s, u"inet"_s, u"attempts"_s, u"made"_s});
        if (!nft.waitForFinished() || nft.exitCode() != 0)
            throw std::runtime_error("nft list counter failed");
        const QString listed = QString::fromUtf8(nft.readAllStandardOutput());
        const qt_compat::Size at = listed.indexOf(u"packets "_s);
        if (at < 0)
            throw std::runtime_error("nft listed no packet count: " + listed.toStdString());
        return listed.mid(at + 8).section(u' ', 0, 0).toInt();
    }

};

} // namespace

// A name with two addresses, the first of which cannot be reached (nothing
// listens there, or no route leads there) while the server is at the second:
// the request meets that server as if it were the name's only address. What
// the first address met is no part of what the user is told.
void HttpClientTest::tellsEachAddressAlone_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<int>("situation");
    // Nothing listens at a refused address (on the server's port); no route
    // leads to an unreachable one. Across families libcurl chooses which to
    // try first (libcurl 8 starts with IPv6, whichever the name gives
    // first); within one it keeps the name's order: there the attempts on the
    // refused address are counted, so that the row shows it was tried.
    const struct {
        const char* name;
        const char* first;
        const char* server;
        bool counted;
    } orders[] = {
        {"IPv6 refused, then IPv4", "::1", "127.0.0.1", false},
        {"IPv6 unreachable, then IPv4", "2001:db8::1", "127.0.0.1", false},
        {"IPv4 refused, then IPv6", "127.0.0.1", "::1", false},
        {"IPv4 unreachable, then IPv6", "192.0.2.1", "::1", false},
        {"IPv4 refused, then another IPv4", "127.0.0.2", "127.0.0.1", true},
    };
    const std::vector<Situation> all = situations();
    for (const auto& order : orders) {
        const auto add = [&](const char* situationName, int situation) {
            QTest::addRow("%s: %s", order.name, situationName)
                << QString::fromLatin1(order.first) << QString::fromLatin1(order.server) << order.counted << situation;
        };
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Situation& one = all[i];
            const bool wanted = one.kind == Situation::Kind::Tls || one.name == u"Content-Length"_s
                || one.name == u"bogus chunk size"_s;
            if (wanted)
                add(qPrintable(one.name), int(i));
        }
        add("reset in the handshake", -1);
    }
}

void HttpClientTest::tellsEachAddressAlone()
{
    REQUIRE_PRIVATE_NETWORK();
    QFETCH(QString, first);
    QFETCH(QString, server);
    QFETCH(bool, counted);
    QFETCH(int, situation);
    const std::vector<Situation> all = situations();
    const std::string serverAddress = server.toStdString();
    TlsServer::Options options{.identity = nullptr, .resetAfterHello = true};
    std::optional<ReplyRow> reply;
    const char* host = kHost;
    if (situation >= 0 && all[std::size_t(situation)].kind == Situation::Kind::Reply) {
        reply = replyRows()[std::size_t(all[std::size_t(situation)].row)];
        options = good();
    } else if (situation >= 0) {
        const TlsRow row = tlsRows()[std::size_t(all[std::size_t(situation)].row)];
        options = row.server;
        host = row.host;
    }
    options.address = serverAddress.c_str();
    TlsServer tls(options);
    tls.enqueue(reply ? reply->reply.toStdString() : okReply("never"), reply ? reply->then : Then::KeepOpen);

    const std::string port = std::to_string(tls.port());
    const auto bracketed = [](const QString& address) {
        return address.contains(u':') ? u"["_s + address + u"]"_s : address;
    };
    HttpClientSettings settings;
    settings.caFile = certificates_->caFile;
    settings.connectTo = {std::string(host) + ":443:two-addresses.test:" + port};
    settings.resolve = {"two-addresses.test:" + port + ":" + (bracketed(first) + u","_s + bracketed(server)).toStdString()};
    // A refused address is tried with one packet, which the firewall counts.
    std::optional<ConnectionAttempts> refused;
    if (counted)
        refused.emplace(first, tls.port());
    ClientUnderTest client(settings);
    const QString outcome = outcomeOf(client, resolverRequest("https://" + std::string(host), u"https://pan.example/s/1"_s));
    if (refused)
        QCOMPARE(refused->count(), 1);

    if (situation < 0) {
        expectWinesCloseForAReset(resetFailure(), outcome,
                                  failed(QString::fromUtf8(messages::kTlsFailed) + u"\n"_s
                                         + QString::fromUtf8(messages::kTlsEofDuringHandshake)));
        QCOMPARE(outcome, resetFailure());
    } else {
        QVERIFY2(meetsItsRow(all[std::size_t(situation)], outcome), qPrintable(outcome));
    }
    QCOMPARE(tls.connectionsAccepted(), 1);
}

// After a good reply, the network forgets the connection kept open for the
// next request: every packet of it is dropped, both ways. Keep-alive finds it
// dead while it idles, so that the next request connects anew at once
// instead of sending into nothing until the idle time-out: after its idle
// time and the client's count of probes (HttpClientSettings' 6, before
// Linux's own 9), and where the system lets no program choose the count,
// after the system's (10 on Windows before 10 version 1703).
void HttpClientTest::findsAForgottenConnectionDead_data()
{
    QTest::addColumn<double>("intervals"); // of keep-alive, after its idle time, until the next request
    QTest::addColumn<bool>("byTheClientsCount"); // whether only the client's count finds it dead by then
    QTest::newRow("after the client's count of probes") << 7.5 << true;
    QTest::newRow("after a system's own count") << 12.0 << false;
}

void HttpClientTest::findsAForgottenConnectionDead()
{
    REQUIRE_PRIVATE_NETWORK();
    QFETCH(double, intervals);
    QFETCH(bool, byTheClientsCount);
    TlsServer server(good());
    server.enqueue(okReply("first"));
    server.enqueue(okReply("second"));
    HttpClientSettings settings = settingsFor(server);
    settings.keepAliveIdle = std::chrono::seconds(1);
    settings.keepAliveInterval = std::chrono::seconds(1);
    settings.idleTimeout = std::chrono::seconds(5);
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), body("first"));

    const ForgottenConnection forgotten(server.clientPorts().at(0));
    std::this_thread::sleep_for(settings.keepAliveIdle + intervals * settings.keepAliveInterval);
    QElapsedTimer clock;
    clock.start();
    const QString outcome = outcomeOf(client);
    const qint64 elapsed = clock.elapsed();
    if (byTheClientsCount && !windowsClient().isEmpty()
        && outcome == failed(u"Socket Error # 10060\nConnection timed out."_s))
        QEXPECT_FAIL("", wine_differences::kKeepAliveCountUnset, Abort);
    QCOMPARE(outcome, body("second"));
    QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
    QCOMPARE(server.connectionsAccepted(), 2);
}

// A name that cannot be found at one click is looked up again at the next:
// no failed look-up outlives the click that met it.
void HttpClientTest::looksUpAgainAfterHostNotFound()
{
    REQUIRE_PRIVATE_NETWORK();
    const QString hostsFile = qEnvironmentVariable("PARSEMOXELURL_HOSTS_FILE");
    QVERIFY2(!hostsFile.isEmpty(), "tests/private_network.sh names the private hosts file");
    TlsServer server(good());
    server.enqueue(okReply("found"));
    HttpClientSettings settings;
    settings.caFile = certificates_->caFile;
    settings.connectTo = {std::string(kHost) + ":443:appears-later.test:" + std::to_string(server.port())};
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), failed(u"Socket Error # 11001\nHost not found."_s));

    QFile hosts(hostsFile);
    QVERIFY(hosts.open(QIODevice::Append));
    hosts.write("\n127.0.0.1 appears-later.test\n");
    hosts.close();
    QCOMPARE(outcomeOf(client), body("found"));
}

// The name's address changes between two clicks: the new connection of the
// second goes where the name now leads, not to where it led at the first.
void HttpClientTest::followsANameThatMoves()
{
    REQUIRE_PRIVATE_NETWORK();
    const QString hostsFile = qEnvironmentVariable("PARSEMOXELURL_HOSTS_FILE");
    QVERIFY2(!hostsFile.isEmpty(), "tests/private_network.sh names the private hosts file");
    TlsServer before({.identity = &certificates_->good, .address = "127.0.0.2"});
    TlsServer after({.identity = &certificates_->good, .port = before.port(), .address = "127.0.0.3"});
    before.enqueue(okReply("before"), Then::Close);
    after.enqueue(okReply("after"));
    QFile hosts(hostsFile);
    QVERIFY(hosts.open(QIODevice::ReadOnly));
    const QByteArray original = hosts.readAll();
    hosts.close();
    const auto leadTo = [&](const QByteArray& address) {
        QVERIFY(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate)); // the same file: it is mounted
        hosts.write(original + "\n" + address + " moves.test\n");
        hosts.close();
    };
    HttpClientSettings settings;
    settings.caFile = certificates_->caFile;
    settings.connectTo = {std::string(kHost) + ":443:moves.test:" + std::to_string(before.port())};
    ClientUnderTest client(settings);
    leadTo("127.0.0.2");
    QCOMPARE(outcomeOf(client), body("before"));
    leadTo("127.0.0.3");
    QCOMPARE(outcomeOf(client), body("after"));
    QCOMPARE(before.connectionsAccepted(), 1);
}

void HttpClientTest::boundsTheBody()
{
    TlsServer server(good());
    server.enqueue(okReply(std::string(5000, 'x')));
    server.enqueue(okReply("small"));
    HttpClientSettings settings = settingsFor(server);
    settings.maxBodyBytes = 4096;
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), failed(u"解析服务返回的数据过大（超过 4 KiB），已停止接收"_s));
    QCOMPARE(outcomeOf(client), body("small"));
}

// A failure inside one of libcurl's callbacks (here: memory running out while
// the body grows) ends the request with that failure once libcurl has
// returned, and leaves the client fit for the next request.
void HttpClientTest::keepsCallbackFailuresOutOfLibcurl()
{
    if (!windowsClient().isEmpty())
        QSKIP("fails allocations in this process only");
    TlsServer server(good());
    server.enqueue(okReply(std::string(512 * 1024, 'x')));
    server.enqueue(okReply("after"));
    HttpClientSettings settings = settingsFor(server);
    settings.maxBodyBytes = 1024 * 1024;
    ClientUnderTest client(settings);
    bool outOfMemory = false;
    failAllocationsFrom = 256 * 1024;
    try {
        client.local().get(requestFor());
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    failAllocationsFrom = 0;
    QVERIFY(outOfMemory);
    QCOMPARE(outcomeOf(client), body("after"));
}

// The longest request URL (the origin, "/drive/vd?url=" and the link) goes
// out whole, and so does its Cookie line with the largest cookie libcurl
// keeps (4095 bytes of name and value); one byte more is refused before
// anything goes out.
void HttpClientTest::refusesLinksTooLongToSend()
{
    constexpr std::size_t kLongestUrl = 4000;
    const std::size_t longestLink = kLongestUrl - requestFor(QString()).url.size();
    const std::string cookie = "c=" + std::string(4094, 'v');
    TlsServer server(good());
    server.enqueue("HTTP/1.1 204 No Content\r\nSet-Cookie: " + cookie + "; Path=/\r\n\r\n");
    server.enqueue(okReply("longest"));
    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client), body(QByteArray()));
    QCOMPARE(outcomeOf(client, requestFor(QString(qt_compat::Size(longestLink + 1), u'a'))),
             failed(QString::fromUtf8(messages::kLinkTooLong)));
    QCOMPARE(server.requests().size(), 1u);
    QCOMPARE(outcomeOf(client, requestFor(QString(qt_compat::Size(longestLink), u'a'))), body("longest"));
    const std::string sent = server.requests().at(1);
    QVERIFY(sent.starts_with("GET /drive/vd?url=" + std::string(longestLink, 'a') + " HTTP/1.1\r\n"));
    QVERIFY(sent.find("\r\nCookie: " + cookie + "\r\n") != std::string::npos);
}

void HttpClientTest::loadsLibcurlAtFirstRequestAndRetries()
{
    if (!windowsClient().isEmpty())
        QSKIP("the Windows checks show this from tst_windows");
    const std::filesystem::path library =
        std::filesystem::temp_directory_path() / ("parsemoxelurl-libcurl-" + std::to_string(getpid()) + ".so");
    std::filesystem::remove(library);
    TlsServer server(good());
    server.enqueue(okReply("loaded"));
    HttpClientSettings settings = settingsFor(server);
    settings.curlLibrary = library.string();
    ClientUnderTest client(settings);

    QCOMPARE(outcomeOf(client), failed(u"Could not load SSL library."_s));
    std::filesystem::create_symlink(LIBCURL_RUNTIME, library);
    const QString outcome = outcomeOf(client);
    std::filesystem::remove(library);
    QCOMPARE(outcome, body("loaded"));
}

void HttpClientTest::refusesALibcurlWithoutOpenSsl_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("withOpenSsl"); // made so that OpenSSL's functions are found through its handle
    QTest::newRow("libcurl on GnuTLS") << u"libcurl-gnutls.so.4"_s << false;
    QTest::newRow("a libcurl naming GnuTLS, OpenSSL beside it")
        << QString::fromUtf8(LIBCURL_NAMING_GNUTLS) << true;
}

// libcurl built on another TLS library cannot give the strict host check:
// it is taken for a missing TLS library, never used.
void HttpClientTest::refusesALibcurlWithoutOpenSsl()
{
    if (!windowsClient().isEmpty())
        QSKIP("names a Linux library");
    QFETCH(QString, library);
    QFETCH(bool, withOpenSsl);
    void* loaded = dlopen(qPrintable(library), RTLD_NOW | RTLD_LOCAL);
    if (!loaded)
        QSKIP("it does not load here, so its refusal cannot be told from its absence");
    const bool openSslFound = dlsym(loaded, "SSL_CTX_get0_param") != nullptr;
    dlclose(loaded);
    QVERIFY2(openSslFound || !withOpenSsl, "OpenSSL's functions are not found through its handle");
    TlsServer server(good());
    server.enqueue(okReply("never"));
    HttpClientSettings settings = settingsFor(server);
    settings.curlLibrary = library.toStdString();
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), failed(u"Could not load SSL library."_s));
    QVERIFY(server.requests().empty());
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
