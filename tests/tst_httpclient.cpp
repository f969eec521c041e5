#include "core/Failure.h"
#include "core/ResolverRequest.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"
#include "net/HttpClient.h"
#include "net/NetFailures.h"
#include "WineDifferences.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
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
                              u"--max-body=%1"_s.arg(settings.maxBodyBytes)};
        if (!settings.caFile.empty())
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
    std::optional<HttpClient> local_;
    QProcess windows_;
};

QString outcomeOf(ClientUnderTest& client, const HttpRequest& request = requestFor())
{
    return client.outcomeOf(request);
}

// Where the client finds its trusted roots in a TLS case.
enum class Trust { TestCaFile, SystemRoots, HashedFolder };

// While set, every allocation of at least this many bytes fails, as it would
// when memory runs out.
std::atomic<std::size_t> failAllocationsFrom{0};

} // namespace

Q_DECLARE_METATYPE(TlsServer::Options)
Q_DECLARE_METATYPE(Trust)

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
    void keepsCookiesForTheRun();
    void ignoresProxyVariables();
    void answersReplies_data();
    void answersReplies();
    void trustsRootsInAHashedFolder();
    void reportsTlsFailures_data();
    void reportsTlsFailures();
    void reportsSocketFailures();
    void endsStalledReplies();
    void waitsWhileBytesKeepComing();
    void timesTheConnectionItKeeps();
    void boundsTheBody();
    void keepsCallbackFailuresOutOfLibcurl();
    void refusesLinksTooLongToSend();
    void loadsLibcurlAtFirstRequestAndRetries();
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

    std::unique_ptr<TestCertificates> certificates_;
};

void HttpClientTest::initTestCase() { certificates_ = std::make_unique<TestCertificates>(kHost); }

void HttpClientTest::sendsExactRequestAndReusesConnection()
{
    TlsServer server(good());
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
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("then");
    QTest::addColumn<QString>("outcome");
    const int keep = int(Then::KeepOpen);
    const int close = int(Then::Close);
    const QString closed = failed(QString::fromUtf8(messages::kConnectionClosed));
    const QString tooLong = failed(QString::fromUtf8(messages::kLineTooLong));

    // Bodies as they arrive.
    QTest::newRow("Content-Length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << keep << body("hello");
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n")
                             << keep << body("hello");
    QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello") << close << body("hello");
    QTest::newRow("until close without close_notify") << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello") << int(Then::Drop)
                                                      << body("hello");
    QTest::newRow("shorter than Content-Length, then close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << close << body("hello");
    QTest::newRow("empty 204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << keep << body(QByteArray());
    QTest::newRow("chunked with a trailer field")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Checksum: abc\r\n\r\n") << keep
        << body("ok");
    QTest::newRow("chunked with several trailer fields")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\n\r\n")
        << keep << body("ok");
    QTest::newRow("100 Continue first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                        << keep << body("ok");
    QTest::newRow("bytes as sent, not decompressed")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/plain; charset=gbk\r\n"
                      "Content-Length: 4\r\n\r\n")
               + QByteArray("\x1f\x8b\xff\x00", 4)
        << keep << body(QByteArray("\x1f\x8b\xff\x00", 4));

    // Replies that fail.
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot") << keep
                               << failed(u"HTTP/1.1 404 Not Found"_s);
    QTest::newRow("redirect not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: https://resolver.test/elsewhere\r\nContent-Length: 0\r\n\r\n") << keep
        << failed(u"HTTP/1.1 302 Found"_s);
    QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << keep
                                  << failed(u"HTTP/1.1 304 Not Modified"_s);
    QTest::newRow("HTTP/1.0 server error") << QByteArray("HTTP/1.0 500 Internal Server Error\r\n\r\n") << close
                                           << failed(u"HTTP/1.0 500 Internal Server Error"_s);
    QTest::newRow("1xx other than 100") << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                                        << keep << failed(u"HTTP/1.1 103 Early Hints"_s);
    QTest::newRow("closed before replying") << QByteArray() << close << closed;
    QTest::newRow("reset after the request") << QByteArray() << int(Then::Reset)
                                             << failed(u"Socket Error # 10054\nConnection reset by peer."_s);
    QTest::newRow("closed inside the status line") << QByteArray("HTTP/1.1 2") << close << closed;
    QTest::newRow("closed inside the header section") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n") << close << closed;
    QTest::newRow("dropped inside the header section")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << int(Then::Drop) << closed;
    QTest::newRow("closed inside a chunked body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel") << close << closed;
    QTest::newRow("header line over 16384 characters")
        << ("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16377, 'a') + "\r\nContent-Length: 0\r\n\r\n") << keep << tooLong;
    QTest::newRow("header line of exactly 16384 characters passes the line check")
        << ("HTTP/1.1 404 Not Found\r\nX-Long: " + QByteArray(16376, 'a') + "\r\nContent-Length: 0\r\n\r\n") << keep
        << failed(u"HTTP/1.1 404 Not Found"_s);
    QTest::newRow("status line over 16384 characters")
        << ("HTTP/1.1 404 " + QByteArray(16400, 'N') + "\r\nContent-Length: 0\r\n\r\n") << keep << tooLong;
    QTest::newRow("header line too long for libcurl")
        << ("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200000, 'a') + "\r\n\r\n") << close << tooLong;
}

void HttpClientTest::answersReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, then);
    QFETCH(QString, outcome);
    TlsServer server(good());
    server.enqueue(reply.toStdString(), Then(then));
    ClientUnderTest client(settingsFor(server));
    if (!windowsClient().isEmpty() && QByteArrayView(QTest::currentDataTag()) == "reset after the request")
        QEXPECT_FAIL("", wine_differences::kResetReadsAsClose, Continue);
    QCOMPARE(outcomeOf(client), outcome);
    QCOMPARE(server.requests().size(), 1u); // nothing retried or followed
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

void HttpClientTest::reportsTlsFailures_data()
{
    QTest::addColumn<TlsServer::Options>("server");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<QString>("detail");
    const TestCertificates& made = *certificates_;
    const auto serving = [](const Identity& identity) { return TlsServer::Options{&identity}; };
    const QString hostMismatch = u"hostname mismatch"_s;
    QTest::newRow("expired") << serving(made.expired) << Trust::TestCaFile << u"certificate has expired"_s;
    QTest::newRow("other host") << serving(made.wrongHost) << Trust::TestCaFile << hostMismatch;
    QTest::newRow("host only in the subject's common name")
        << serving(made.hostOnlyInCommonName) << Trust::TestCaFile << hostMismatch;
    QTest::newRow("subjectAltName without a DNS name")
        << serving(made.emailAltNameOnly) << Trust::TestCaFile << hostMismatch;
    QTest::newRow("self-signed") << serving(made.selfSigned) << Trust::TestCaFile << u"self-signed certificate"_s;
    QTest::newRow("CA not among the system's roots")
        << serving(made.good) << Trust::SystemRoots << u"unable to get local issuer certificate"_s;
    QTest::newRow("intermediate in the folder, its root nowhere")
        << serving(made.viaIntermediate) << Trust::HashedFolder << u"unable to get issuer certificate"_s;
    QTest::newRow("TLS 1.1 only")
        << TlsServer::Options{.identity = &made.good, .maxTlsVersion = TLS1_1_VERSION, .minTlsVersion = TLS1_VERSION}
        << Trust::TestCaFile << u"protocol version"_s;
    QTest::newRow("closed during the handshake")
        << TlsServer::Options{} << Trust::TestCaFile << QString::fromUtf8(messages::kTlsEofDuringHandshake);
}

void HttpClientTest::reportsTlsFailures()
{
    QFETCH(TlsServer::Options, server);
    QFETCH(Trust, trust);
    QFETCH(QString, detail);
    if (trust != Trust::TestCaFile && !windowsClient().isEmpty())
        QSKIP("the system's roots and a folder of roots are the Linux build's; tst_windows checks the Windows store");
    TlsServer tls(server);
    tls.enqueue(okReply("never"));
    HttpClientSettings settings = settingsFor(tls);
    if (trust != Trust::TestCaFile)
        settings.caFile.clear();
    if (trust == Trust::HashedFolder)
        settings.caDirectory = certificates_->caDirectory;
    ClientUnderTest client(settings);

    const QString message = outcomeOf(client);
    QVERIFY2(message.startsWith(failed(u"Error connecting with SSL.\n"_s)), qPrintable(message));
    QVERIFY2(message.contains(detail), qPrintable(message));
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

// The idle time counts from the last byte: a reply that comes a byte at a
// time, each well within it, is read to its end however long it takes in all
// (here five times the idle time, at well under a byte a second); the same
// reply stopping short ends after the idle time.
void HttpClientTest::waitsWhileBytesKeepComing()
{
    constexpr auto kIdle = std::chrono::seconds(2);
    constexpr auto kGap = std::chrono::milliseconds(1200);
    TlsServer server(good());
    server.enqueue({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", .trickled = "trickled!", .gap = kGap});
    server.enqueue({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", .trickled = "trick", .gap = kGap});
    HttpClientSettings settings = settingsFor(server);
    settings.idleTimeout = kIdle;
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), body("trickled!"));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(outcomeOf(client), failed(u"Socket Error # 10060\nConnection timed out."_s));
    const auto lastByte = 5 * kGap;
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
    FullListener first("::1", 0);
    std::optional<FullListener> second;
    for (int attempt = 0; !second && attempt < 20; ++attempt) {
        try {
            second.emplace("127.0.0.1", first.port());
        } catch (const std::runtime_error&) {
        }
    }
    QVERIFY2(second, "no port free on both ::1 and 127.0.0.1");

    HttpClientSettings settings;
    settings.caFile = certificates_->caFile;
    const std::string port = std::to_string(first.port());
    settings.connectTo = {std::string(kHost) + ":443:two-addresses.test:" + port};
    settings.resolve = {"two-addresses.test:" + port + ":[::1],127.0.0.1"};
    settings.idleTimeout = kIdle;
    ClientUnderTest client(settings);

    QElapsedTimer clock;
    clock.start();
    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        first.release();
    });
    const QString outcome = outcomeOf(client);
    releaser.join();
    QCOMPARE(outcome, failed(u"Socket Error # 10060\nConnection timed out."_s));
    // The system retries a dropped connection attempt after a second or so.
    QVERIFY2(clock.elapsed() < 4000 + 3 * 1000 * kIdle.count(), qPrintable(QString::number(clock.elapsed())));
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

void HttpClientTest::refusesLinksTooLongToSend()
{
    TlsServer server(good());
    server.enqueue(okReply("short"));
    ClientUnderTest client(settingsFor(server));
    QCOMPARE(outcomeOf(client, requestFor(QString(8 * 1000 * 1000, u'a'))),
             failed(QString::fromUtf8(messages::kLinkTooLong)));
    QCOMPARE(outcomeOf(client), body("short"));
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

// libcurl built on GnuTLS cannot give the strict host check: it is taken for
// a missing TLS library, never used.
void HttpClientTest::refusesALibcurlWithoutOpenSsl()
{
    if (!windowsClient().isEmpty())
        QSKIP("names a Linux library");
    TlsServer server(good());
    server.enqueue(okReply("never"));
    HttpClientSettings settings = settingsFor(server);
    settings.curlLibrary = "libcurl-gnutls.so.4";
    ClientUnderTest client(settings);
    QCOMPARE(outcomeOf(client), failed(u"Could not load SSL library."_s));
    QVERIFY(server.requests().empty());
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
