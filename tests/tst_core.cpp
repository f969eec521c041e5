#include "core/Failure.h"
#include "core/Messages.h"
#include "core/ResolverReply.h"
#include "core/ResolverRequest.h"
#include "core/Text.h"
#include "compat/QtCompat.h"

#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

class CoreTest : public QObject {
    Q_OBJECT

private slots:
    void literalsKeepEveryCharacter_data();
    void literalsKeepEveryCharacter();
    void trimControls_data();
    void trimControls();
    void withFullStop_data();
    void withFullStop();
    void resolverTarget_data();
    void resolverTarget();
    void replyMembers_data();
    void replyMembers();
    void replyFailures_data();
    void replyFailures();
};

// The tests' texts are these literals, on Qt 5 as on Qt 6: a leading U+FEFF
// or U+FFFE is a character like any other, never a byte-order mark.
void CoreTest::literalsKeepEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<ushort>>("units");
    QTest::newRow("leading U+FEFF") << u"\ufeffx"_s << QList<ushort>{0xfeff, u'x'};
    QTest::newRow("leading U+FFFE") << u"\ufffex"_s << QList<ushort>{0xfffe, u'x'};
    QTest::newRow("U+FEFF alone") << u"\ufeff"_s << QList<ushort>{0xfeff};
    QTest::newRow("inner U+0000") << u"a\0b"_s << QList<ushort>{u'a', 0, u'b'};
}

void CoreTest::literalsKeepEveryCharacter()
{
    QFETCH(QString, text);
    QFETCH(QList<ushort>, units);
    QList<ushort> seen;
    for (const QChar character : text)
        seen << character.unicode();
    QCOMPARE(seen, units);
}

void CoreTest::trimControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("spaces, tabs, line breaks") << u" \t\r\n https://pan.example/s/1 \r\n\t "_s << u"https://pan.example/s/1"_s;
    QTest::newRow("all controls up to U+0020") << u"\x01\x1f x\x1f\x01"_s << u"x"_s;
    QTest::newRow("DEL stays at both ends") << u"\x7f x \x7f"_s << u"\x7f x \x7f"_s;
    QTest::newRow("inner white space stays") << u" a b\tc "_s << u"a b\tc"_s;
    QTest::newRow("NBSP, ideographic space, BOM stay") << u"\u00a0x\u3000\ufeff"_s << u"\u00a0x\u3000\ufeff"_s;
    QTest::newRow("only controls") << u" \t\r\n"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void CoreTest::trimControls()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(::trimControls(text), trimmed);
}

void CoreTest::withFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << u"HTTP/1.1 404 Not Found"_s << u"HTTP/1.1 404 Not Found."_s;
    QTest::newRow("digit") << u"code 5"_s << u"code 5."_s;
    QTest::newRow("slash U+002F") << u"a/"_s << u"a/."_s;
    QTest::newRow("Chinese") << u"未知错误"_s << u"未知错误."_s;
    QTest::newRow("full stop") << u"Host not found."_s << u"Host not found."_s;
    QTest::newRow("comma") << u"a,"_s << u"a,"_s;
    QTest::newRow("hyphen") << u"a-"_s << u"a-"_s;
    QTest::newRow("closing parenthesis") << u"(a)"_s << u"(a)"_s;
    QTest::newRow("space") << u"a "_s << u"a "_s;
    QTest::newRow("line break") << u"a\n"_s << u"a\n"_s;
    QTest::newRow("empty") << QString() << QString();
}

void CoreTest::withFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(::withFullStop(message), shown);
}

void CoreTest::resolverTarget_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::newRow("plain") << u"https://pan.example/s/1aBc"_s << u"/drive/vd?url=https://pan.example/s/1aBc"_s;
    QTest::newRow("query characters as typed")
        << u"https://pan.example/s?id=1&pwd=a%2Fb:c"_s << u"/drive/vd?url=https://pan.example/s?id=1&pwd=a%2Fb:c"_s;
    QTest::newRow("fragment not sent") << u"https://pan.example/s/1#pwd=x?y"_s << u"/drive/vd?url=https://pan.example/s/1"_s;
    QTest::newRow("only a fragment") << u"#abc"_s << u"/drive/vd?url="_s;
    QTest::newRow("space and controls encoded") << u"a b\r\nHost: evil\t\x7f"_s << u"/drive/vd?url=a%20b%0D%0AHost:%20evil%09%7F"_s;
    QTest::newRow("non-ASCII as UTF-8") << u"https://pan.example/文件?x=é"_s
                                         << u"/drive/vd?url=https://pan.example/%E6%96%87%E4%BB%B6?x=%C3%A9"_s;
}

void CoreTest::resolverTarget()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QCOMPARE(QString::fromStdString(::resolverTarget(link)), target);
}

namespace {
const QString kAbsent = u"<absent>"_s;
QString shown(const std::optional<QString>& text) { return text.value_or(kAbsent); }
}

void CoreTest::replyMembers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("downUrl");
    QTest::addColumn<bool>("resolved");

    const auto row = [](const char* tag, QByteArray body, QString code, QString name, QString downUrl, bool resolved) {
        QTest::newRow(tag) << body << code << name << downUrl << resolved;
    };
    row("string code", R"({"code":"200","name":"a.zip","downUrl":"https://d.example/a"})", u"200"_s, u"a.zip"_s, u"https://d.example/a"_s, true);
    row("number 200", R"({"code":200,"name":"a","downUrl":"u"})", u"200"_s, u"a"_s, u"u"_s, true);
    row("number 200.0", R"({"code":200.0,"name":"a","downUrl":"u"})", u"200"_s, u"a"_s, u"u"_s, true);
    row("number 2e2", R"({"code":2e2,"name":"a","downUrl":"u"})", u"200"_s, u"a"_s, u"u"_s, true);
    row("number 201", R"({"code":201,"name":"a","downUrl":"u"})", u"201"_s, u"a"_s, u"u"_s, false);
    row("leading zero string", R"({"code":"0200","name":"a","downUrl":"u"})", u"0200"_s, u"a"_s, u"u"_s, false);
    row("trailing space string", R"({"code":"200 ","name":"a","downUrl":"u"})", u"200 "_s, u"a"_s, u"u"_s, false);
    row("fraction kept", R"({"code":200.5,"name":-0.25,"downUrl":1e-7})", u"200.5"_s, u"-0.25"_s, u"1e-07"_s, false);
    row("big integral float", R"({"code":1e21,"name":-0.0,"downUrl":18446744073709551615})",
        u"1000000000000000000000"_s, u"0"_s, u"18446744073709551615"_s, false);
    row("literals", R"({"code":true,"name":false,"downUrl":null})", u"true"_s, u"false"_s, u"null"_s, false);
    row("object and array read empty", R"({"code":"200","name":{"x":1},"downUrl":[1,[2]]})", u"200"_s, QString(), QString(), true);
    row("escapes resolved", R"({"code":"200","name":"\u6587\u4ef6 \"q\"\t","downUrl":"https:\/\/d.example\/a\\b"})",
        u"200"_s, u"文件 \"q\"\t"_s, u"https://d.example/a\\b"_s, true);
    row("surrogate pair escape", R"({"code":"200","name":"\ud83d\ude00","downUrl":"u"})", u"200"_s, u"😀"_s, u"u"_s, true);
    row("line breaks kept", R"({"code":"200","name":"a","downUrl":"l1\r\nl2"})", u"200"_s, u"a"_s, u"l1\r\nl2"_s, true);
    row("first occurrence wins", R"({"code":"201","code":"200","name":"a","name":"b","downUrl":"u"})", u"201"_s, u"a"_s, u"u"_s, false);
    row("names are case-sensitive", R"({"Code":"200","name":"a","downurl":"u"})", kAbsent, u"a"_s, kAbsent, false);
    row("nested members ignored", R"({"data":{"code":"200","name":"x"},"code":"200","downUrl":"u"})", u"200"_s, kAbsent, u"u"_s, false);
    row("missing downUrl", R"({"code":"200","name":"a"})", u"200"_s, u"a"_s, kAbsent, false);
    row("BOM and surrounding controls", "\r\n \xEF\xBB\xBF{\"code\":\"200\",\"name\":\"a\",\"downUrl\":\"u\"}\t\n",
        u"200"_s, u"a"_s, u"u"_s, true);
    row("escaped NUL kept, raw NUL trimmed at the ends", QByteArray("\0 {\"code\":\"200\",\"name\":\"a\\u0000b\",\"downUrl\":\"u\"}\0", 49),
        u"200"_s, QStringView(u"a\0b", 3).toString(), u"u"_s, true);
    row("UTF-8 text", "{\"code\":\"200\",\"name\":\"\xE6\x96\x87\xE4\xBB\xB6.zip\",\"downUrl\":\"u\"}", u"200"_s, u"文件.zip"_s, u"u"_s, true);
    // é (2 bytes), U+0905 (3 bytes, lead E0), U+1F600 (4 bytes), raw in both texts.
    row("UTF-8 of 2, 3 and 4 bytes",
        "{\"code\":\"200\",\"name\":\"\xC3\xA9\xE0\xA4\x85\xF0\x9F\x98\x80\",\"downUrl\":\"https://d.example/\xC3\xA9\xE0\xA4\x85\xF0\x9F\x98\x80\"}",
        u"200"_s, u"é\u0905😀"_s, u"https://d.example/é\u0905😀"_s, true);
    row("negative integers", R"({"code":200,"name":-1,"downUrl":-9223372036854775808})", u"200"_s, u"-1"_s,
        u"-9223372036854775808"_s, true);
}

void CoreTest::replyMembers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, downUrl);
    QFETCH(bool, resolved);
    ResolverReply reply;
    try {
        reply = readResolverReply(std::string_view(body.constData(), body.size()));
    } catch (const Failure& failure) {
        QFAIL(failure.what());
    }
    QCOMPARE(shown(reply.code), code);
    QCOMPARE(shown(reply.name), name);
    QCOMPARE(shown(reply.downUrl), downUrl);
    QCOMPARE(reply.isResolved(), resolved);
}

void CoreTest::replyFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    const QString notJson = QString::fromUtf8(messages::kNotJson);
    const QString notUtf8 = QString::fromUtf8(messages::kNotValidUtf8);
    const QString notObject = QString::fromUtf8(messages::kNotAnObject);
    QTest::newRow("empty") << QByteArray() << notJson;
    QTest::newRow("only white space") << QByteArray(" \r\n") << notJson;
    QTest::newRow("HTML") << QByteArray("<html>502</html>") << notJson;
    QTest::newRow("text after the value") << QByteArray(R"({"code":"200"} x)") << notJson;
    QTest::newRow("two values") << QByteArray(R"({} {})") << notJson;
    QTest::newRow("NUL inside") << QByteArray("{\"code\":\0\"200\"}", 15) << notJson;
    QTest::newRow("NUL inside a string") << QByteArray("{\"code\":\"2\0\"}", 13) << notJson;
    const QByteArray resolved = R"({"code":"200","name":"a","downUrl":"b"})";
    QTest::newRow("NUL, then another object") << resolved + QByteArray(1, '\0') + R"({"code":"500"})" << notJson;
    QTest::newRow("object closed after a NUL")
        << QByteArray(R"({"code":"200","name":"a","downUrl":"b")") + QByteArray(1, '\0') + "}" << notJson;
    QTest::newRow("uppercase literal") << QByteArray(R"({"code":TRUE})") << notJson;
    QTest::newRow("leading zero number") << QByteArray(R"({"code":0200})") << notJson;
    QTest::newRow("single quotes") << QByteArray(R"({'code':'200'})") << notJson;
    QTest::newRow("comment") << QByteArray("{/*x*/\"code\":\"200\"}") << notJson;
    QTest::newRow("BOM inside text") << QByteArray("{\xEF\xBB\xBF}") << notJson;
    QTest::newRow("invalid UTF-8 byte") << QByteArray("{\"name\":\"\xFF\"}") << notUtf8;
    QTest::newRow("overlong slash") << QByteArray("{\"name\":\"\xC0\xAF\"}") << notUtf8;
    QTest::newRow("encoded surrogate") << QByteArray("{\"name\":\"\xED\xA0\x80\"}") << notUtf8;
    QTest::newRow("truncated sequence") << QByteArray("{\"name\":\"\xE6\x96") << notUtf8;
    QTest::newRow("Latin-1 body") << QByteArray("{\"name\":\"caf\xE9\"}") << notUtf8;
    QTest::newRow("3-byte sequence, bad last byte") << QByteArray("{\"name\":\"\xE6\x96\x41\"}") << notUtf8;
    QTest::newRow("4-byte sequence, bad last byte") << QByteArray("{\"name\":\"\xF0\x9F\x98\x41\"}") << notUtf8;
    // No character starts with F5 to FF, not even with three continuation
    // bytes after it as after the lead of a 4-byte one.
    for (int lead = 0xf5; lead <= 0xff; ++lead) {
        const QByteArray tag = "lead byte " + QByteArray::number(lead, 16).toUpper();
        QTest::newRow(tag.constData()) << QByteArray("{\"name\":\"") + char(lead) + "\x80\x80\x80\"}" << notUtf8;
    }
    QTest::newRow("array") << QByteArray(R"([{"code":"200"}])") << notObject;
    QTest::newRow("string") << QByteArray(R"("200")") << notObject;
    QTest::newRow("number") << QByteArray("200") << notObject;
    QTest::newRow("null") << QByteArray("null") << notObject;
}

void CoreTest::replyFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    try {
        readResolverReply(std::string_view(body.constData(), body.size()));
        QFAIL("the reply was accepted");
    } catch (const Failure& failure) {
        QCOMPARE(QString::fromUtf8(failure.what()), message);
    }
}

QTEST_GUILESS_MAIN(CoreTest)
#include "tst_core.moc"
