#include "core/Failure.h"
#include "core/Messages.h"
#include "core/ResolverRequest.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"
#include "net/HttpClient.h"

#include <QTest>

#include <filesystem>
#include <memory>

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

QString outcomeOf(HttpClient& client, const HttpRequest& request = requestFor())
{
    try {
        return body(QByteArray::fromStdString(client.get(request)));
    } catch (const Failure& failure) {
        return failed(QString::fromUtf8(failure.what()));
    }
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void sendsExactRequestAndReusesConnection();
    void keepsCookiesForTheRun();
    void ignoresProxyVariables();
    void readsBodies_data();
    void readsBodies();
    void reportsReplyFailures_data();
    void reportsReplyFailures();
    void reportsTlsFailures_data();
    void reportsTlsFailures();
    void reportsSocketFailures();
    void endsStalledReplies();
    void boundsTheBody();
    void loadsLibcurlAtFirstRequestAndRetries();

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
    HttpClient client(settingsFor(server));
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

    HttpClient client(settingsFor(server));
    QCOMPARE(outcomeOf(client), failed(u"HTTP/1.1 404 Not Found"_s));
    QCOMPARE(outcomeOf(client), body("ok"));
    HttpClient restarted(settingsFor(server));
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
    HttpClient client(settingsFor(server));
    const QString outcome = outcomeOf(client);
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    QCOMPARE(outcome, body("direct"));
}

void HttpClientTest::readsBodies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("then");
    QTest::addColumn<QByteArray>("expected");
    const int keep = int(Then::KeepOpen);
    const int close = int(Then::Close);
    QTest::newRow("Content-Length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << keep << QByteArray("hello");
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n")
                             << keep << QByteArray("hello");
    QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello") << close << QByteArray("hello");
    QTest::newRow("until close without close_notify") << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello") << int(Then::Drop)
                                                      << QByteArray("hello");
    QTest::newRow("shorter than Content-Length, then close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << close << QByteArray("hello");
    QTest::newRow("empty 204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << keep << QByteArray();
    QTest::newRow("100 Continue first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                        << keep << QByteArray("ok");
    QTest::newRow("bytes as sent, not decompressed")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/plain; charset=gbk\r\n"
                      "Content-Length: 4\r\n\r\n")
               + QByteArray("\x1f\x8b\xff\x00", 4)
        << keep << QByteArray("\x1f\x8b\xff\x00", 4);
}

void HttpClientTest::readsBodies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, then);
    QFETCH(QByteArray, expected);
    TlsServer server(good());
    server.enqueue(reply.toStdString(), Then(then));
    HttpClient client(settingsFor(server));
    QCOMPARE(outcomeOf(client), ::body(expected));
}

void HttpClientTest::reportsReplyFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("then");
    QTest::addColumn<QString>("message");
    const int keep = int(Then::KeepOpen);
    const int close = int(Then::Close);
    const QString closed = QString::fromUtf8(messages::kConnectionClosed);
    const QString tooLong = QString::fromUtf8(messages::kLineTooLong);
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot") << keep
                               << u"HTTP/1.1 404 Not Found"_s;
    QTest::newRow("redirect not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: https://resolver.test/elsewhere\r\nContent-Length: 0\r\n\r\n") << keep
        << u"HTTP/1.1 302 Found"_s;
    QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << keep << u"HTTP/1.1 304 Not Modified"_s;
    QTest::newRow("HTTP/1.0 server error") << QByteArray("HTTP/1.0 500 Internal Server Error\r\n\r\n") << close
                                           << u"HTTP/1.0 500 Internal Server Error"_s;
    QTest::newRow("1xx other than 100") << QByteArray("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                                        << keep << u"HTTP/1.1 103 Early Hints"_s;
    QTest::newRow("closed before replying") << QByteArray() << close << closed;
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
        << u"HTTP/1.1 404 Not Found"_s;
    QTest::newRow("status line over 16384 characters")
        << ("HTTP/1.1 404 " + QByteArray(16400, 'N') + "\r\nContent-Length: 0\r\n\r\n") << keep << tooLong;
    QTest::newRow("header line too long for libcurl")
        << ("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200000, 'a') + "\r\n\r\n") << close << tooLong;
}

void HttpClientTest::reportsReplyFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, then);
    QFETCH(QString, message);
    TlsServer server(good());
    server.enqueue(reply.toStdString(), Then(then));
    HttpClient client(settingsFor(server));
    QCOMPARE(outcomeOf(client), failed(message));
    QCOMPARE(server.requests().size(), 1u); // nothing retried or followed
}

void HttpClientTest::reportsTlsFailures_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QString>("detail");
    QTest::newRow("expired") << u"expired"_s << true << u"certificate has expired"_s;
    QTest::newRow("other host") << u"wrongHost"_s << true << u"resolver.test"_s;
    QTest::newRow("self-signed") << u"selfSigned"_s << true << u"self-signed certificate"_s;
    QTest::newRow("CA not among the system's roots") << u"good"_s << false << u"unable to get local issuer certificate"_s;
    QTest::newRow("TLS 1.1 only") << u"tls11"_s << true << u"protocol version"_s;
    QTest::newRow("closed during the handshake") << u"none"_s << true
                                                 << QString::fromUtf8(messages::kTlsEofDuringHandshake);
}

void HttpClientTest::reportsTlsFailures()
{
    QFETCH(QString, server);
    QFETCH(bool, trustTestCa);
    QFETCH(QString, detail);
    TlsServer::Options options;
    if (server == u"expired")
        options.identity = &certificates_->expired;
    else if (server == u"wrongHost")
        options.identity = &certificates_->wrongHost;
    else if (server == u"selfSigned")
        options.identity = &certificates_->selfSigned;
    else if (server == u"good")
        options.identity = &certificates_->good;
    else if (server == u"tls11")
        options = {.identity = &certificates_->good, .maxTlsVersion = TLS1_1_VERSION, .minTlsVersion = TLS1_VERSION};
    TlsServer tls(options);
    tls.enqueue(okReply("never"));
    HttpClientSettings settings = settingsFor(tls);
    if (!trustTestCa)
        settings.caFile.clear();
    HttpClient client(settings);

    const QString message = outcomeOf(client);
    QVERIFY2(message.startsWith(failed(u"Error connecting with SSL.\n"_s)), qPrintable(message));
    QVERIFY2(message.contains(detail), qPrintable(message));
    QVERIFY(tls.requests().empty());
}

void HttpClientTest::reportsSocketFailures()
{
    HttpClientSettings refused;
    refused.connectTo = {connectToLoopback(kHost, TlsServer::closedPort())};
    HttpClient refusedClient(refused);
    QCOMPARE(outcomeOf(refusedClient), failed(u"Socket Error # 10061\nConnection refused."_s));

    HttpClient unknownHost;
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
    HttpClient client(settings);
    QCOMPARE(outcomeOf(client), failed(u"Socket Error # 10060\nConnection timed out."_s));
    QCOMPARE(outcomeOf(client), body("after"));

    // Connected, but the server never answers the TLS handshake.
    TlsServer silent({.identity = nullptr, .silent = true});
    HttpClientSettings silentSettings = settingsFor(silent);
    silentSettings.idleTimeout = std::chrono::seconds(1);
    HttpClient silentClient(silentSettings);
    QCOMPARE(outcomeOf(silentClient), failed(u"Socket Error # 10060\nConnection timed out."_s));
}

void HttpClientTest::boundsTheBody()
{
    TlsServer server(good());
    server.enqueue(okReply(std::string(5000, 'x')));
    server.enqueue(okReply("small"));
    HttpClientSettings settings = settingsFor(server);
    settings.maxBodyBytes = 4096;
    HttpClient client(settings);
    QCOMPARE(outcomeOf(client), failed(QString::fromUtf8(messages::kReplyTooLarge)));
    QCOMPARE(outcomeOf(client), body("small"));
}

void HttpClientTest::loadsLibcurlAtFirstRequestAndRetries()
{
    const std::filesystem::path library =
        std::filesystem::temp_directory_path() / ("parsemoxelurl-libcurl-" + std::to_string(getpid()) + ".so");
    std::filesystem::remove(library);
    TlsServer server(good());
    server.enqueue(okReply("loaded"));
    HttpClientSettings settings = settingsFor(server);
    settings.curlLibrary = library.string();
    HttpClient client(settings);

    QCOMPARE(outcomeOf(client), failed(u"Could not load SSL library."_s));
    std::filesystem::create_symlink(LIBCURL_RUNTIME, library);
    const QString outcome = outcomeOf(client);
    std::filesystem::remove(library);
    QCOMPARE(outcome, body("loaded"));
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
