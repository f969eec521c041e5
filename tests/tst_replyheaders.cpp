#include "core/Messages.h"
#include "net/ChunkedFraming.h"
#include "net/ReplyHeaderReader.h"
#include "net/ReplyStartWatch.h"
#include "compat/QtCompat.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The reader's view after a run of lines, in one comparable text.
QString stateAfter(const QList<QByteArray>& lines)
{
    ReplyHeaderReader reader;
    for (const QByteArray& line : lines) {
        if (const std::optional<std::string> failure = reader.read(line.toStdString()))
            return u"failure: "_s + QString::fromStdString(*failure);
    }
    const ReplyProgress progress = reader.progress();
    return u"%1 | %2 | %3"_s.arg(QString::fromStdString(reader.statusLine()),
                                 progress.headerComplete ? u"complete"_s : u"open"_s,
                                 progress.chunked ? u"chunked"_s : u"not chunked"_s);
}

QList<QByteArray> crlfLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : text.split('\n'))
        lines.append(line + '\n');
    lines.removeLast(); // what followed the last line end
    return lines;
}

} // namespace

class ReplyHeadersTest : public QObject {
    Q_OBJECT

private slots:
    void readsHeaderSections_data();
    void readsHeaderSections();
    void tellsWhenTheReplyBegan_data();
    void tellsWhenTheReplyBegan();
    void followsAChunkedBody_data();
    void followsAChunkedBody();
};

void ReplyHeadersTest::readsHeaderSections_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("state");
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray continues = "HTTP/1.1 100 Continue\r\n\r\n";
    const QString done = u"HTTP/1.1 200 OK | complete | not chunked"_s;
    const QString doneChunked = u"HTTP/1.1 200 OK | complete | chunked"_s;
    const QString tooLong = u"failure: "_s + QString::fromUtf8(messages::kLineTooLong);

    QTest::newRow("plain reply") << ok << done;
    QTest::newRow("one 100 Continue first") << continues + ok << done;
    QTest::newRow("two 100 Continue first") << continues + continues + ok << done;
    QTest::newRow("three 100 Continue first") << continues + continues + continues + ok << done;
    QTest::newRow("101 Switching Protocols") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + ok)
                                             << u"failure: HTTP/1.1 101 Switching Protocols"_s;
    QTest::newRow("102 Processing") << QByteArray("HTTP/1.1 102 Processing\r\n\r\n" + ok) << u"failure: HTTP/1.1 102 Processing"_s;
    QTest::newRow("103 Early Hints") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok)
                                     << u"failure: HTTP/1.1 103 Early Hints"_s;
    QTest::newRow("100 Continue, then a 103") << continues + "HTTP/1.1 103 Early Hints\r\n\r\n" + ok
                                              << u"failure: HTTP/1.1 103 Early Hints"_s;

    // A final status outside 2xx ends the reply at its section's end: its body is never read.
    QTest::newRow("404 with a body to follow") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 262144\r\n\r\n")
                                               << u"failure: HTTP/1.1 404 Not Found"_s;
    QTest::newRow("redirect") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n") << u"failure: HTTP/1.1 302 Found"_s;
    QTest::newRow("100 Continue, then a 500")
        << continues + "HTTP/1.1 500 Internal Server Error\r\n\r\n" << u"failure: HTTP/1.1 500 Internal Server Error"_s;
    QTest::newRow("status line without a code") << QByteArray("garbage\r\n\r\n") << u"failure: garbage"_s;
    QTest::newRow("299 is a success") << QByteArray("HTTP/1.1 299 Whatever\r\n\r\n")
                                      << u"HTTP/1.1 299 Whatever | complete | not chunked"_s;

    // A chunked body's trailer fields come after the section: never a new status line.
    QTest::newRow("chunked, no trailer") << chunked << doneChunked;
    QTest::newRow("chunked, one trailer") << chunked + "X-Checksum: abc\r\n" << doneChunked;
    QTest::newRow("chunked, several trailers, then the empty line")
        << chunked + "X-Checksum: abc\r\nX-Other: 1\r\nHTTP/1.1 404 Not Found\r\n\r\n" << doneChunked;
    QTest::newRow("chunked among other codings") << QByteArray("HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: gzip, Chunked\r\n\r\n")
                                                 << doneChunked;
    QTest::newRow("chunked said in a folded line")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,\r\n chunked\r\n\r\n") << doneChunked;
    QTest::newRow("folded line of another field")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Note: a\r\n\tchunked\r\nContent-Length: 2\r\n\r\n") << done;
    QTest::newRow("chunked only before a 100's end") << QByteArray("HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\n")
                                                           + ok
                                                     << done;

    QTest::newRow("bare LF line ends") << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n") << doneChunked;
    QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 200\r\n\r\n") << u"HTTP/1.1 200 | complete | not chunked"_s;
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << u"HTTP/1.0 200 OK | complete | not chunked"_s;
    QTest::newRow("line of 16384 characters")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16384 - 8, 'a') + "\r\n\r\n") << done;
    QTest::newRow("line of 16385 characters")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16385 - 8, 'a') + "\r\n\r\n") << tooLong;
    QTest::newRow("status line of 16385 characters")
        << QByteArray("HTTP/1.1 200 " + QByteArray(16385 - 13, 'O') + "\r\n\r\n") << tooLong;
    QTest::newRow("trailer of 16385 characters") << chunked + "X-Long: " + QByteArray(16385 - 8, 'a') + "\r\n" << tooLong;
    QByteArray fields;
    for (int i = 0; i < 998; ++i)
        fields += "X-" + QByteArray::number(i) + ": v\r\n";
    const QString tooLarge = u"failure: "_s + QString::fromUtf8(messages::kHeaderTooLarge);
    QTest::newRow("1000 lines, the empty one included") << QByteArray("HTTP/1.1 200 OK\r\n" + fields + "\r\n") << done;
    QTest::newRow("1001 lines") << QByteArray("HTTP/1.1 200 OK\r\n" + fields + "X-Last: v\r\n\r\n") << tooLarge;
    const QByteArray filler = "X-Filler: " + QByteArray(16000, 'a') + "\r\n"; // 16 012 bytes
    QTest::newRow("64 KiB of header section") << QByteArray("HTTP/1.1 200 OK\r\n" + filler.repeated(4) + "X-Rest: "
                                                            + QByteArray(65536 - 17 - 4 * 16012 - 2 - 10, 'b') + "\r\n\r\n")
                                              << done;
    QTest::newRow("a byte past 64 KiB") << QByteArray("HTTP/1.1 200 OK\r\n" + filler.repeated(4) + "X-Rest: "
                                                      + QByteArray(65536 - 17 - 4 * 16012 - 2 - 9, 'b') + "\r\n\r\n")
                                        << tooLarge;
    QTest::newRow("trailers count apart") << chunked + filler.repeated(5) << doneChunked;
    QTest::newRow("cut off by the server's close") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n")
                                                   << u"HTTP/1.1 200 OK | open | chunked"_s;
    QTest::newRow("cut off after a 100 Continue") << continues << u"HTTP/1.1 100 Continue | open | not chunked"_s;
    QTest::newRow("nothing received") << QByteArray() << u" | open | not chunked"_s;
}

void ReplyHeadersTest::readsHeaderSections()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, state);
    QCOMPARE(stateAfter(crlfLines(received)), state);
}

// What OpenSSL reports of incoming records, as libcurl passes it on: "S" the
// request going out, "H<type>" a record's 5-byte header, "I<type>" a TLS 1.3
// record's inner content type, "M" a handshake message (a session ticket),
// "A" an alert's message, "C" a change_cipher_spec message.
void ReplyHeadersTest::tellsWhenTheReplyBegan_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("began");
    QTest::addColumn<bool>("recordsSeenBefore"); // in an earlier transfer of the client
    QTest::newRow("TLS 1.3: session tickets only") << QStringList{u"S"_s, u"H23"_s, u"I22"_s, u"M"_s, u"H23"_s, u"I22"_s, u"M"_s} << false << false;
    QTest::newRow("TLS 1.3: the reply's record") << QStringList{u"S"_s, u"H23"_s, u"I22"_s, u"M"_s, u"H23"_s, u"I23"_s} << true << false;
    QTest::newRow("TLS 1.3: a close_notify only") << QStringList{u"S"_s, u"H23"_s, u"I21"_s, u"A"_s} << false << false;
    QTest::newRow("TLS 1.3: the handshake's records, before the request")
        << QStringList{u"H22"_s, u"M"_s, u"H20"_s, u"C"_s, u"H23"_s, u"I22"_s, u"M"_s, u"H23"_s, u"I23"_s, u"S"_s} << false << false;
    QTest::newRow("TLS 1.2: a record of the reply, then close_notify")
        << QStringList{u"S"_s, u"H23"_s, u"H21"_s, u"A"_s} << true << false;
    QTest::newRow("TLS 1.2: a record of the reply, the last event") << QStringList{u"S"_s, u"H23"_s} << true << false;
    QTest::newRow("TLS 1.2: close_notify only") << QStringList{u"S"_s, u"H21"_s, u"A"_s} << false << false;
    QTest::newRow("the reply's record, before a request") << QStringList{u"H23"_s, u"I23"_s} << false << false;
    // A kept connection, closed under the request before a byte came.
    QTest::newRow("nothing after the request, records seen before") << QStringList{u"S"_s} << false << true;
    // A libcurl that reports no TLS record: nothing tells whether the
    // reply began, so it may have.
    QTest::newRow("no record ever") << QStringList{u"S"_s} << true << false;
}

void ReplyHeadersTest::tellsWhenTheReplyBegan()
{
    QFETCH(QStringList, events);
    QFETCH(bool, began);
    QFETCH(bool, recordsSeenBefore);
    ReplyStartWatch watch(recordsSeenBefore);
    for (const QString& event : events) {
        const char type = char(event.mid(1).toInt());
        if (event == u"S"_s)
            watch.requestSent();
        else if (event.startsWith(u'H'))
            watch.incoming(std::string{type, 3, 3, 0, 42});
        else if (event.startsWith(u'I'))
            watch.incoming(std::string(1, type));
        else if (event == u"M"_s)
            watch.incoming(std::string{4, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5});
        else if (event == u"A"_s)
            watch.incoming(std::string{1, 0});
        else
            watch.incoming(std::string{1});
    }
    QCOMPARE(watch.replyBegan(), began);
}

// A chunked body's bytes as they come, and what its framing showed: whether
// the last chunk came (the body is whole), a break of the framing, the
// longest trailer line. Each row whole and a byte at a time.
void ReplyHeadersTest::followsAChunkedBody_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("lastChunkCame");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<int>("longestTrailerLine");
    QTest::newRow("chunks, no trailer") << QByteArray("3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n") << true << false << 0;
    QTest::newRow("extensions and upper-case sizes")
        << QByteArray("A;x=y\r\n0123456789\r\n0;last\r\n\r\n") << true << false << 0;
    QTest::newRow("bare LF line ends") << QByteArray("2\nok\n0\n\n") << true << false << 0;
    QTest::newRow("trailer lines") << QByteArray("2\r\nok\r\n0\r\nX-A: 1\r\nX-Long: abcdef\r\n\r\n") << true
                                   << false << 14;
    QTest::newRow("a trailer line still coming") << QByteArray("0\r\nX-Long: " + QByteArray(20000, 'a')) << true
                                                 << false << 20008;
    QTest::newRow("a chunk of the size of a line end") << QByteArray("2\r\n\r\n\r\n0\r\n\r\n") << true << false << 0;
    QTest::newRow("cut inside the data") << QByteArray("5\r\nhel") << false << false << 0;
    QTest::newRow("a size past 4 GiB, its data coming") << QByteArray("100000005\r\n" + QByteArray(9000, 'x'))
                                                        << false << false << 0;
    QTest::newRow("no size") << QByteArray("zz\r\n{}\r\n0\r\n\r\n") << false << true << 0;
    QTest::newRow("17 digits of size") << QByteArray("00000000000000001\r\nx\r\n") << false << true << 0;
    QTest::newRow("a size past libcurl's count") << QByteArray("8000000000000000\r\n") << false << true << 0;
    QTest::newRow("data longer than its size") << QByteArray("2\r\nokX\r\n0\r\n\r\n") << false << true << 0;
    QTest::newRow("a CR alone in the trailer") << QByteArray("0\r\nX-A: 1\rX-B: 2\r\n\r\n") << true << true << 6;
}

void ReplyHeadersTest::followsAChunkedBody()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, lastChunkCame);
    QFETCH(bool, broken);
    QFETCH(int, longestTrailerLine);
    ChunkedFraming whole;
    whole.read(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    ChunkedFraming byByte;
    for (const char byte : bytes)
        byByte.read(std::string_view(&byte, 1));
    for (const ChunkedFraming* framing : {&whole, &byByte}) {
        const ChunkedProgress progress = framing->progress();
        QCOMPARE(progress.lastChunkCame, lastChunkCame);
        QCOMPARE(progress.broken, broken);
        QCOMPARE(int(progress.longestTrailerLine), longestTrailerLine);
    }
}

QTEST_GUILESS_MAIN(ReplyHeadersTest)
#include "tst_replyheaders.moc"
