// The Windows build on Windows (or Wine): the shipped program's window as the
// system sees it, and resolutions through the real libcurl.dll against the
// tests' TLS server (tls_test_server, run beside it). scripts/windows.sh sets
//   PARSEMOXELURL_PROGRAM      the shipped ParseMoxelUrl.exe
//   PARSEMOXELURL_LIBCURL      a libcurl.dll to put next to this test, which
//                              starts without one
//   PARSEMOXELURL_TEST_SERVER  "<port> <closed port> <CA file> <resetting port>"
//   PARSEMOXELURL_FAILURE_SERVERS  "<port> ...": one server for each of
//                              failedResolutions(), in order
//   PARSEMOXELURL_DLL_SEARCH   "full-paths": DLLs searched as on Windows 7
//                              without SetDefaultDllDirectories (else as the
//                              program does on this Windows); the checks put
//                              a planted DLL in the working folder and on
//                              PATH under the names restrictsTheDllSearch
//                              loads
//   PARSEMOXELURL_CODE_PAGE    the ANSI code page the system must have
//                              (936 for Chinese Windows), when set
//   PARSEMOXELURL_STORE_SERVERS  "<name> <port> ..." of servers whose
//                              certificates are checked against the system's
//                              store, which then trusts the test CA (and
//                              holds an intermediate whose root it lacks)
//   PARSEMOXELURL_STORE_STATE  "with-test-ca", or "without-test-ca" once the
//                              checks have taken it out of the store
//   PARSEMOXELURL_UNREADABLE_ROOT  a root that OpenSSL cannot read (DER)
#include "BoxWatcher.h"
#include "Dpi.h"
#include "Main.h"
#include "ResolutionChecks.h"
#include "WineDifferences.h"
#include "compat/QtCompat.h"
#include "compat/QtGuiCompat.h"
#include "core/Messages.h"
#include "net/DllSearch.h"
#include "net/WindowsChainVerdict.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QTest>

#include <openssl/x509_vfy.h>
#include <windows.h>
#include <wincrypt.h>

using namespace Qt::StringLiterals;

namespace {

const QString kCaption = u"MoxelUrl解析(作者Bulmar,Quenta专版)"_s;

struct TestServer {
    QString port;
    QString closedPort;
    QString caFile;
    QString resettingPort; // resets each connection once it has the request
};

TestServer testServer()
{
    const QStringList parts = qEnvironmentVariable("PARSEMOXELURL_TEST_SERVER").split(u' ');
    return parts.size() == 4 ? TestServer{parts[0], parts[1], parts[2], parts[3]} : TestServer{};
}

struct CloseStore {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, CloseStore>;

// A store of the system's: the machine's Root store, the user's Disallowed.
Store systemStore(const wchar_t* name, DWORD location)
{
    return Store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, name));
}

const wchar_t kTestCaName[] = L"ParseMoxelUrl Test CA";

// The certificate named `name` as `store` holds it, encoded; empty when it
// holds none.
QByteArray encodedCertificate(HCERTSTORE store, const wchar_t* name = kTestCaName)
{
    const CERT_CONTEXT* found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, name, nullptr);
    if (!found)
        return {};
    const QByteArray encoded(reinterpret_cast<const char*>(found->pbCertEncoded), int(found->cbCertEncoded));
    CertFreeCertificateContext(found);
    return encoded;
}

bool removeTestCa(HCERTSTORE store)
{
    const CERT_CONTEXT* found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, kTestCaName, nullptr);
    return found && CertDeleteCertificateFromStore(found); // which frees it
}

bool addCertificate(HCERTSTORE store, const QByteArray& encoded)
{
    return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                            reinterpret_cast<const BYTE*>(encoded.constData()), DWORD(encoded.size()),
                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
}

bool runsUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

HWND findWindow(const QString& caption)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (const HWND window = FindWindowW(nullptr, reinterpret_cast<LPCWSTR>(caption.utf16())))
            return window;
        QTest::qWait(50);
    }
    return nullptr;
}

} // namespace

class WindowsTest : public QObject {
    Q_OBJECT

public:
    // As the program starts: its DLL search restricted first, then scaled.
    static void initMain()
    {
        restrictTheDllSearch();
        qt_compat::scaleLikeQt6();
    }

private slots:
    void initTestCase();
    void showsTheProgramWindow();
    void carriesTheProgramIcon();
    void restrictsTheDllSearch();
    void loadsNothingWhereTheSearchStaysOpen_data();
    void loadsNothingWhereTheSearchStaysOpen();
    void loadsLibcurlOnceItIsThere();
    void resolvesALink();
    void reportsSocketFailures_data();
    void reportsSocketFailures();
    void keepsResultsOnFailure_data();
    void keepsResultsOnFailure();
    void trustsTheSystemStore_data();
    void trustsTheSystemStore();
    void followsTheSystemStore();
    void tellsWindowsVerdictsInOpenSslWords_data();
    void tellsWindowsVerdictsInOpenSslWords();
    void trustsOnlyAChainWindowsClearlyTrusts_data();
    void trustsOnlyAChainWindowsClearlyTrusts();

private:
    // As the checks ask: as on Windows 7 without SetDefaultDllDirectories,
    // or as the program does on this Windows.
    static void restrictTheDllSearch()
    {
        dll_search::restrict(qEnvironmentVariable("PARSEMOXELURL_DLL_SEARCH") == u"full-paths"_s
                                 ? dll_search::Way::FullPaths
                                 : dll_search::availableWay());
    }

    enum class Trust { TestCa, SystemStore };

    // A window that sends resolver.test to `port` on 127.0.0.1 and trusts the
    // test CA, or, as the shipped program does, what Windows trusts.
    static std::unique_ptr<TForm1> windowFor(const QString& port, Trust trust = Trust::TestCa,
                                             std::chrono::seconds idleTimeout = std::chrono::seconds(30))
    {
        ResolverSettings settings{.origin = "https://resolver.test"};
        if (trust == Trust::TestCa)
            settings.http.caFile = testServer().caFile.toStdString();
        settings.http.connectTo = {"resolver.test:443:127.0.0.1:" + port.toStdString()};
        settings.http.idleTimeout = idleTimeout;
        auto window = std::make_unique<TForm1>(settings);
        window->show();
        return window;
    }

    static QString libcurlBeside() { return QCoreApplication::applicationDirPath() + u"/libcurl.dll"_s; }

    static void putLibcurlBeside()
    {
        if (!QFile::exists(libcurlBeside()))
            QVERIFY(QFile::copy(qEnvironmentVariable("PARSEMOXELURL_LIBCURL"), libcurlBeside()));
    }

    static QString resolve(TForm1& window) { return resolution_checks::resolve(window, u"https://pan.example/s/1"_s); }

    // The servers whose certificates the system's store decides on, by name:
    // their ports.
    static QHash<QString, QString> storeServers()
    {
        const QStringList fields = qEnvironmentVariable("PARSEMOXELURL_STORE_SERVERS").split(u' ', Qt::SkipEmptyParts);
        QHash<QString, QString> servers;
        for (qt_compat::Size at = 0; at + 1 < fields.size(); at += 2)
            servers.insert(fields[at], fields[at + 1]);
        return servers;
    }

    // A resolution on a new window (so on a new connection) that trusts the
    // system's store: the error box's text, empty when it resolved.
    static QString refusalByTheSystemStore(const QString& port)
    {
        const auto window = windowFor(port, Trust::SystemStore);
        const BoxWatcher boxes(window.get());
        const QString results = resolve(*window);
        if (boxes.seen().isEmpty())
            return results == u"报告.pdf | https://d.example/f?id=1"_s ? QString() : u"no box, and "_s + results;
        return boxes.seen()[0].text;
    }
};

void WindowsTest::initTestCase()
{
    if (const QString codePage = qEnvironmentVariable("PARSEMOXELURL_CODE_PAGE"); !codePage.isEmpty())
        QCOMPARE(QString::number(GetACP()), codePage);
}

// The shipped program: caption, a 655 x 268 client area at 96 dpi (scaled to
// the system's DPI), a fixed
// frame with no minimize or maximize box, centred in the work area. (Its
// icon is checked in this process: Wine answers another process's WM_GETICON
// and GetClassLongPtr with nothing.)
void WindowsTest::showsTheProgramWindow()
{
    QProcess program;
    program.start(qEnvironmentVariable("PARSEMOXELURL_PROGRAM"), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const HWND window = findWindow(kCaption);
    QVERIFY2(window, "no window with the program's caption");

    // 655 x 268 at 96 dpi, scaled to the system's DPI (Wine's LogPixels).
    const UINT dpi = systemDpi();
    if (const UINT ownDpi = windowDpi(window))
        QCOMPARE(ownDpi, dpi);
    RECT client{};
    GetClientRect(window, &client);
    QCOMPARE(QSize(client.right - client.left, client.bottom - client.top),
             QSize(MulDiv(655, int(dpi), 96), MulDiv(268, int(dpi), 96)));
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    QVERIFY(style & WS_SYSMENU);
    QVERIFY(!(style & WS_MINIMIZEBOX));
    QVERIFY(!(style & WS_MAXIMIZEBOX));
    QVERIFY(!(style & WS_THICKFRAME));

    // Where the window comes to rest: at another DPI than 96 it is placed
    // again once Qt has scaled it.
    RECT frame{};
    GetWindowRect(window, &frame);
    for (int same = 0, tries = 0; same < 3 && tries < 50; ++tries) {
        QTest::qWait(100);
        RECT now{};
        GetWindowRect(window, &now);
        same = EqualRect(&now, &frame) ? same + 1 : 0;
        frame = now;
    }
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    // The program centres the frame Qt expects from the window's styles; Wine
    // draws a caption up to 4 px taller than that, and above 96 dpi a frame
    // of the unscaled width (it does not implement EnableNonClientDpiScaling),
    // which moves the frame's centre by up to 2 px.
    constexpr LONG kWineFrameSlack = 2;
    const LONG centredLeft = std::max(0L, workArea.left + (workArea.right - workArea.left - width) / 2);
    const LONG centredTop = std::max(0L, workArea.top + (workArea.bottom - workArea.top - height) / 2);
    const LONG lower = runsUnderWine() && QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows10
        ? wine_differences::windows10InvisibleBorder(int(dpi)) / 2
        : 0;
    QVERIFY2(std::abs(frame.left - centredLeft) <= (dpi == 96 ? 0 : kWineFrameSlack)
                 && std::abs(frame.top - (centredTop + lower)) <= kWineFrameSlack,
             qPrintable(u"at %1,%2, centred %3,%4"_s.arg(frame.left).arg(frame.top).arg(centredLeft).arg(centredTop)));

    PostMessageW(window, WM_CLOSE, 0, 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

// The window's icon in the title bar and on the taskbar, small and large, and
// the executable's own icon resource, which Explorer shows.
void WindowsTest::carriesTheProgramIcon()
{
    const auto window = windowFor(testServer().port);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const auto handle = reinterpret_cast<HWND>(window->winId());
    QVERIFY(SendMessageW(handle, WM_GETICON, ICON_BIG, 0));
    QVERIFY(SendMessageW(handle, WM_GETICON, ICON_SMALL, 0));

    const QString program = qEnvironmentVariable("PARSEMOXELURL_PROGRAM");
    const HMODULE resources =
        LoadLibraryExW(reinterpret_cast<LPCWSTR>(program.utf16()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    QVERIFY(resources);
    QVERIFY(LoadImageW(resources, L"IDI_ICON1", IMAGE_ICON, 48, 48, 0));
    FreeLibrary(resources);
}

// What the restricted search promises, for any DLL loaded by name: one that
// is only in the working folder is never loaded, whichever way the search is
// restricted; one that is only on PATH is not where SetDefaultDllDirectories
// restricts it (without it, Windows' search still ends on PATH).
void WindowsTest::restrictsTheDllSearch()
{
    const wchar_t* inTheWorkingFolder = L"parsemoxelurl_working_only.dll";
    const wchar_t* onPath = L"parsemoxelurl_path_only.dll";
    wchar_t found[MAX_PATH] = {};
    QVERIFY2(QFile::exists(QDir::current().filePath(QString::fromWCharArray(inTheWorkingFolder))),
             "the checks put no DLL in the working folder");
    QVERIFY2(SearchPathW(_wgetenv(L"PATH"), onPath, nullptr, MAX_PATH, found, nullptr) > 0,
             "the checks put no DLL on PATH");
    QVERIFY(!LoadLibraryW(inTheWorkingFolder));
    if (qEnvironmentVariable("PARSEMOXELURL_DLL_SEARCH") != u"full-paths"_s)
        QVERIFY(!LoadLibraryW(onPath));
}

namespace {

BOOL WINAPI refuseSearchFlags(DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI refuseFolder(LPCWSTR)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

// Where Windows refuses to restrict the DLL search, no DLL of the program's
// is loaded (a request then fails as without libcurl.dll) rather than one
// that the open search could find in the working folder; where it refuses
// only SetDefaultDllDirectories, the other way restricts it.
void WindowsTest::loadsNothingWhereTheSearchStaysOpen_data()
{
    QTest::addColumn<bool>("defaultDirectoriesRefused");
    QTest::addColumn<bool>("folderRefused");
    QTest::addColumn<bool>("loads");
    QTest::newRow("SetDefaultDllDirectories refused") << true << false << true;
    QTest::newRow("both refused") << true << true << false;
    QTest::newRow("SetDllDirectoryW refused") << false << true << false;
}

void WindowsTest::loadsNothingWhereTheSearchStaysOpen()
{
    QFETCH(bool, defaultDirectoriesRefused);
    QFETCH(bool, folderRefused);
    QFETCH(bool, loads);
    dll_search::SearchCalls calls = dll_search::systemCalls();
    if (defaultDirectoriesRefused)
        calls.setDefaultDllDirectories = &refuseSearchFlags;
    if (folderRefused)
        calls.setDllDirectory = &refuseFolder;
    dll_search::restrict(defaultDirectoriesRefused ? dll_search::Way::DefaultDirectories : dll_search::Way::FullPaths,
                         calls);
    const HMODULE loaded = dll_search::loadProgramDll("libcrypto-3-x64.dll"); // beside this test
    if (loaded)
        FreeLibrary(loaded);
    restrictTheDllSearch();
    QCOMPARE(loaded != nullptr, loads);
}

// Without libcurl.dll beside the program a request fails in the user's words
// (a libcurl.dll in the working directory or on PATH is never taken); once
// the DLL is there the next request goes through.
void WindowsTest::loadsLibcurlOnceItIsThere()
{
    if (GetModuleHandleW(L"libcurl.dll"))
        QSKIP("libcurl.dll is loaded already: run this test first, or alone");
    QFile::remove(libcurlBeside());
    const auto window = windowFor(testServer().port);
    const BoxWatcher boxes(window.get());
    QCOMPARE(resolve(*window), u" | "_s);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].text, u"Could not load SSL library."_s);

    putLibcurlBeside();
    QCOMPARE(resolve(*window), u"报告.pdf | https://d.example/f?id=1"_s);
    QCOMPARE(boxes.seen().size(), 1);
    // The one beside the program, not a planted one of the same name.
    wchar_t loaded[MAX_PATH] = {};
    QVERIFY(GetModuleFileNameW(GetModuleHandleW(L"libcurl.dll"), loaded, MAX_PATH) > 0);
    QCOMPARE(QDir::fromNativeSeparators(QString::fromWCharArray(loaded)).toLower(), libcurlBeside().toLower());
}

void WindowsTest::resolvesALink()
{
    putLibcurlBeside();
    const auto window = windowFor(testServer().port);
    const BoxWatcher boxes(window.get());
    QCOMPARE(resolve(*window), u"报告.pdf | https://d.example/f?id=1"_s);
    QCOMPARE(resolve(*window), u"报告.pdf | https://d.example/f?id=1"_s);
    QVERIFY(boxes.seen().isEmpty());
}

// Socket failures in the system's own codes, with the program's texts.
void WindowsTest::reportsSocketFailures_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wineText"); // what Wine may show instead (WineDifferences.h), if anything
    const TestServer server = testServer();
    QTest::newRow("refused") << server.closedPort << u"Socket Error # 10061\nConnection refused."_s << QString();
    QTest::newRow("reset after the request")
        << server.resettingPort << u"Socket Error # 10054\nConnection reset by peer."_s
        << QString::fromUtf8(messages::kConnectionClosed);
}

void WindowsTest::reportsSocketFailures()
{
    QFETCH(QString, port);
    QFETCH(QString, text);
    QFETCH(QString, wineText);
    putLibcurlBeside();
    const auto window = windowFor(port);
    const BoxWatcher boxes(window.get());
    resolve(*window);
    QCOMPARE(boxes.seen().size(), 1);
    if (runsUnderWine() && !wineText.isEmpty() && boxes.seen()[0].text == wineText)
        QEXPECT_FAIL("", wine_differences::kResetReadsAsClose, Continue);
    QCOMPARE(boxes.seen()[0].text, text);
}

// The window's table of failed resolutions, each row against a server of its
// own: the box, the kept results and pointer, the next resolution.
void WindowsTest::keepsResultsOnFailure_data() { resolution_checks::addFailedResolutionRows(); }

void WindowsTest::keepsResultsOnFailure()
{
    QFETCH(int, failure);
    const QStringList ports = qEnvironmentVariable("PARSEMOXELURL_FAILURE_SERVERS").split(u' ', Qt::SkipEmptyParts);
    QVERIFY2(failure < ports.size(), "PARSEMOXELURL_FAILURE_SERVERS names too few servers");
    putLibcurlBeside();
    const auto window = windowFor(ports[failure], Trust::TestCa, std::chrono::seconds(1));
    resolution_checks::checkResultsKeptOnFailure(*window, failedResolutions()[std::size_t(failure)]);
}

void WindowsTest::trustsTheSystemStore_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("refusal"); // what the TLS library says; empty: resolves
    QTest::newRow("good") << u"good"_s << QString();
    QTest::newRow("expired") << u"expired"_s << u"certificate has expired"_s;
    QTest::newRow("other host") << u"wrong-host"_s << u"hostname mismatch"_s;
    QTest::newRow("host only in the common name") << u"cn-only"_s << u"hostname mismatch"_s;
    QTest::newRow("self-signed") << u"self-signed"_s << u"self-signed certificate"_s;
    // A chain that reaches no root: told at the intermediate where Windows'
    // engine looks for issuers among the Root store's certificates, at the
    // server's own where it does not (Wine's).
    QTest::newRow("intermediate in the store, its root nowhere")
        << u"via-intermediate"_s << u"issuer certificate"_s;
}

void WindowsTest::trustsTheSystemStore()
{
    QFETCH(QString, server);
    QFETCH(QString, refusal);
    const QHash<QString, QString> servers = storeServers();
    if (servers.isEmpty())
        QSKIP("needs the test CA in the system store: scripts/windows.sh runs it so");
    QVERIFY(servers.contains(server));
    putLibcurlBeside();
    const QString text = refusalByTheSystemStore(servers[server]);
    if (refusal.isEmpty())
        QVERIFY2(text.isEmpty(), qPrintable(text));
    else
        QVERIFY2(text.startsWith(u"Error connecting with SSL.\n"_s) && text.contains(refusal), qPrintable(text));
}

// Windows decides on each new connection from its stores as they are then.
// With the test CA in the Root store (PARSEMOXELURL_STORE_STATE
// "with-test-ca"), a root there that OpenSSL cannot read
// (PARSEMOXELURL_UNREADABLE_ROOT, its file) changes nothing, and the test CA
// put in the user's Disallowed store is distrusted although it is still a
// root. Once the test CA is gone from the Root store ("without-test-ca", in
// a later run), the good server is refused.
void WindowsTest::followsTheSystemStore()
{
    const QHash<QString, QString> servers = storeServers();
    if (servers.isEmpty())
        QSKIP("needs the test CA in the system store: scripts/windows.sh runs it so");
    putLibcurlBeside();
    const QString good = servers.value(u"good"_s);
    const Store roots = systemStore(L"ROOT", CERT_SYSTEM_STORE_LOCAL_MACHINE);
    QVERIFY(roots);
    const QByteArray ca = encodedCertificate(roots.get());
    if (qEnvironmentVariable("PARSEMOXELURL_STORE_STATE") == u"without-test-ca"_s) {
        QVERIFY2(ca.isEmpty(), "the test CA is still in the machine's Root store");
        const QString untrusted = refusalByTheSystemStore(good);
        QVERIFY2(untrusted.startsWith(u"Error connecting with SSL.\n"_s)
                     && untrusted.contains(u"unable to get local issuer certificate"_s),
                 qPrintable(untrusted));
        return;
    }
    QCOMPARE(qEnvironmentVariable("PARSEMOXELURL_STORE_STATE"), u"with-test-ca"_s);
    QVERIFY2(!ca.isEmpty(), "the test CA is not in the machine's Root store");
    QFile unreadable(qEnvironmentVariable("PARSEMOXELURL_UNREADABLE_ROOT"));
    QVERIFY(unreadable.open(QIODevice::ReadOnly));
    QVERIFY(addCertificate(roots.get(), unreadable.readAll()));
    QCOMPARE(refusalByTheSystemStore(good), QString());

    const Store disallowed = systemStore(L"Disallowed", CERT_SYSTEM_STORE_CURRENT_USER);
    QVERIFY(disallowed && addCertificate(disallowed.get(), ca));
    const QString distrusted = refusalByTheSystemStore(good);
    QVERIFY(removeTestCa(disallowed.get()));
    // Wine's outcome: the distrusted root still trusted, the link resolved.
    if (runsUnderWine() && distrusted.isEmpty())
        QEXPECT_FAIL("", wine_differences::kDisallowedStoreUnread, Continue);
    QVERIFY2(distrusted.startsWith(u"Error connecting with SSL.\n"_s) && distrusted.contains(u"certificate rejected"_s),
             qPrintable(distrusted));
}

// What Windows' SSL policy says of a chain, as the OpenSSL result whose words
// the user reads; the verdicts that no test server here can bring about
// (revoked, distrusted, wrong usage, a bad signature) among them.
void WindowsTest::tellsWindowsVerdictsInOpenSslWords_data()
{
    QTest::addColumn<long>("policyError");
    QTest::addColumn<int>("timeValidity");
    QTest::addColumn<bool>("onlyTheLeafSelfSigned");
    QTest::addColumn<bool>("endsWithWhatTheServerSent");
    QTest::addColumn<int>("result");
    QTest::newRow("trusted") << 0L << 0 << false << false << X509_V_OK;
    QTest::newRow("expired") << long(CERT_E_EXPIRED) << 1 << false << false << X509_V_ERR_CERT_HAS_EXPIRED;
    QTest::newRow("not yet valid") << long(CERT_E_EXPIRED) << -1 << false << false << X509_V_ERR_CERT_NOT_YET_VALID;
    QTest::newRow("self-signed") << long(CERT_E_UNTRUSTEDROOT) << 0 << true << true
                                 << X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
    QTest::newRow("an untrusted root above") << long(CERT_E_UNTRUSTEDROOT) << 0 << false << true
                                             << X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
    QTest::newRow("no issuer for the server's last") << long(CERT_E_CHAINING) << 0 << false << true
                                                     << X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    QTest::newRow("no issuer for a stored one") << long(CERT_E_CHAINING) << 0 << false << false
                                                << X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
    QTest::newRow("revoked") << long(CRYPT_E_REVOKED) << 0 << false << false << X509_V_ERR_CERT_REVOKED;
    QTest::newRow("distrusted") << long(TRUST_E_EXPLICIT_DISTRUST) << 0 << false << false << X509_V_ERR_CERT_REJECTED;
    QTest::newRow("not for servers") << long(CERT_E_WRONG_USAGE) << 0 << false << false << X509_V_ERR_INVALID_PURPOSE;
    QTest::newRow("bad signature") << long(TRUST_E_CERT_SIGNATURE) << 0 << false << false
                                   << X509_V_ERR_CERT_SIGNATURE_FAILURE;
    QTest::newRow("anything else") << long(E_FAIL) << 0 << false << false << X509_V_ERR_UNSPECIFIED;
}

void WindowsTest::tellsWindowsVerdictsInOpenSslWords()
{
    QFETCH(long, policyError);
    QFETCH(int, timeValidity);
    QFETCH(bool, onlyTheLeafSelfSigned);
    QFETCH(bool, endsWithWhatTheServerSent);
    QFETCH(int, result);
    QCOMPARE(windows_trust::opensslResultOf({.error = policyError,
                                             .timeValidity = timeValidity,
                                             .onlyTheLeafSelfSigned = onlyTheLeafSelfSigned,
                                             .endsWithWhatTheServerSent = endsWithWhatTheServerSent}),
             result);
}

namespace {

// A certificate of this run's own, self-signed by Windows.
const CERT_CONTEXT* selfSignedCertificate()
{
    static const CERT_CONTEXT* made = [] {
        BYTE name[256];
        DWORD length = sizeof name;
        CertStrToNameW(X509_ASN_ENCODING, L"CN=ParseMoxelUrl hand-built chain", CERT_X500_NAME_STR, nullptr, name,
                       &length, nullptr);
        CERT_NAME_BLOB subject{length, name};
        return static_cast<const CERT_CONTEXT*>(
            CertCreateSelfSignCertificate(0, &subject, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
    }();
    return made;
}

// A chain context as Windows' chain engine hands one out, built by hand:
// `chains` simple chains (only the first filled) of `elements` elements,
// each the same certificate, the chain and each element showing `errors`.
struct HandBuiltChain {
    HandBuiltChain(int chains, int length, DWORD errors)
        : elements(std::size_t(length)), pointers(std::size_t(length)), simpleChains(std::size_t(chains), &simple)
    {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            elements[i].cbSize = sizeof(CERT_CHAIN_ELEMENT);
            elements[i].pCertContext = selfSignedCertificate();
            elements[i].TrustStatus.dwErrorStatus = errors;
            pointers[i] = &elements[i];
        }
        if (!elements.empty())
            elements.back().TrustStatus.dwInfoStatus = CERT_TRUST_IS_SELF_SIGNED;
        simple.cbSize = sizeof simple;
        simple.TrustStatus.dwErrorStatus = errors;
        simple.cElement = DWORD(length);
        simple.rgpElement = pointers.empty() ? nullptr : pointers.data();
        context.cbSize = sizeof context;
        context.TrustStatus.dwErrorStatus = errors;
        context.cChain = DWORD(chains);
        context.rgpChain = simpleChains.empty() ? nullptr : simpleChains.data();
    }

    std::vector<CERT_CHAIN_ELEMENT> elements;
    std::vector<PCERT_CHAIN_ELEMENT> pointers;
    CERT_SIMPLE_CHAIN simple{};
    std::vector<PCERT_SIMPLE_CHAIN> simpleChains;
    CERT_CHAIN_CONTEXT context{};
};

} // namespace

// Only a clear yes from Windows trusts a chain: the SSL policy answering
// with no error, on a chain context of one simple chain whose own status
// shows no fault. Every other case is a refusal, in the words OpenSSL
// would use; a revocation status Windows does not know is no refusal.
void WindowsTest::trustsOnlyAChainWindowsClearlyTrusts_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<long>("policyError");
    QTest::addColumn<int>("chains");
    QTest::addColumn<int>("elements");
    QTest::addColumn<uint>("status");
    QTest::addColumn<int>("result");
    const auto row = [](const char* name, uint status, int result) {
        QTest::newRow(name) << true << 0L << 1 << 2 << status << result;
    };
    row("trusted", 0, X509_V_OK);
    row("revocation unknown, offline", CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION,
        X509_V_OK);
    QTest::newRow("the policy call failed, no error left")
        << false << 0L << 1 << 2 << 0u << int(X509_V_ERR_UNSPECIFIED);
    QTest::newRow("the policy call failed with a reason")
        << false << long(CRYPT_E_REVOKED) << 1 << 2 << 0u << int(X509_V_ERR_CERT_REVOKED);
    QTest::newRow("no simple chain") << true << 0L << 0 << 2 << 0u << int(X509_V_ERR_UNSPECIFIED);
    QTest::newRow("two simple chains") << true << 0L << 2 << 2 << 0u << int(X509_V_ERR_UNSPECIFIED);
    QTest::newRow("a simple chain without elements") << true << 0L << 1 << 0 << 0u << int(X509_V_ERR_UNSPECIFIED);
    // Each fault of the chain's status, the policy saying yes (as Wine's
    // does for some).
    row("distrusted", CERT_TRUST_IS_EXPLICIT_DISTRUST, X509_V_ERR_CERT_REJECTED);
    row("revoked", CERT_TRUST_IS_REVOKED, X509_V_ERR_CERT_REVOKED);
    row("a bad signature", CERT_TRUST_IS_NOT_SIGNATURE_VALID, X509_V_ERR_CERT_SIGNATURE_FAILURE);
    row("cyclic", CERT_TRUST_IS_CYCLIC, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    row("out of its time", CERT_TRUST_IS_NOT_TIME_VALID, X509_V_ERR_CERT_HAS_EXPIRED);
    row("an untrusted root", CERT_TRUST_IS_UNTRUSTED_ROOT, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    row("reaching no root", CERT_TRUST_IS_PARTIAL_CHAIN, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    row("not for servers", CERT_TRUST_IS_NOT_VALID_FOR_USAGE, X509_V_ERR_INVALID_PURPOSE);
    row("an issuer that is no CA", CERT_TRUST_INVALID_BASIC_CONSTRAINTS, X509_V_ERR_INVALID_CA);
    row("invalid name constraints", CERT_TRUST_INVALID_NAME_CONSTRAINTS, X509_V_ERR_PERMITTED_VIOLATION);
    row("a name constraint not supported", CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT,
        X509_V_ERR_PERMITTED_VIOLATION);
    row("a name constraint not defined", CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT, X509_V_ERR_PERMITTED_VIOLATION);
    row("a name not permitted", CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT, X509_V_ERR_PERMITTED_VIOLATION);
    row("a name excluded", CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT, X509_V_ERR_PERMITTED_VIOLATION);
    row("an invalid extension", CERT_TRUST_INVALID_EXTENSION, X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION);
    row("a critical extension not supported", CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT,
        X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION);
    row("invalid policy constraints", CERT_TRUST_INVALID_POLICY_CONSTRAINTS, X509_V_ERR_INVALID_POLICY_EXTENSION);
}

void WindowsTest::trustsOnlyAChainWindowsClearlyTrusts()
{
    QFETCH(bool, answered);
    QFETCH(long, policyError);
    QFETCH(int, chains);
    QFETCH(int, elements);
    QFETCH(uint, status);
    QFETCH(int, result);
    const CERT_CONTEXT* certificate = selfSignedCertificate();
    QVERIFY(certificate);
    const HandBuiltChain chain(chains, elements, status);
    const std::vector<windows_trust::Der> sent{
        windows_trust::Der(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded)};
    const windows_trust::Verdict verdict =
        windows_trust::verdictOn(chain.context, {.answered = answered, .error = policyError}, sent);
    QCOMPARE(windows_trust::opensslResultOf(verdict), result);
}

QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
