// One resolution on loopback: the program's path (its client, its request
// settings and its reply reading) against the same GET made with bare libcurl
// and parsed with nlohmann/json's DOM, over a local TLS server.
#include "BareClient.h"
#include "Measure.h"
#include "core/ResolverReply.h"
#include "core/ResolverRequest.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"
#include "net/HttpClient.h"

#include <nlohmann/json.hpp>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr char kOrigin[] = "https://resolver.test";
const std::string kBody = R"({"code":"200","msg":"success","name":"2026年度报告-最终版.pdf","size":1048576,)"
                          R"("downUrl":"https:\/\/d.example.com\/file\/2b9f0c1e7a?sign=8d1c5e&t=1765900000"})";

// The system's hashed certificate directory plus the test CA, as links.
fs::path hashedDirectoryWith(const TestCertificates& certificates)
{
    const fs::path directory = fs::temp_directory_path() / "parsemoxelurl-bench-certs";
    fs::remove_all(directory);
    fs::create_directories(directory);
    for (const auto& entry : fs::directory_iterator("/etc/ssl/certs")) {
        if (entry.path().extension() == ".0")
            fs::create_symlink(fs::canonical(entry.path()), directory / entry.path().filename());
    }
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificates.ca.cert.get()));
    fs::copy_file(certificates.caFile, directory / name);
    return directory;
}

// The system's bundle file plus the test CA.
fs::path bundleWith(const TestCertificates& certificates)
{
    const fs::path bundle = fs::temp_directory_path() / "parsemoxelurl-bench-bundle.pem";
    std::ofstream out(bundle, std::ios::binary);
    out << std::ifstream("/etc/ssl/certs/ca-certificates.crt", std::ios::binary).rdbuf()
        << std::ifstream(certificates.caFile, std::ios::binary).rdbuf();
    return bundle;
}

void resolveWith(HttpClient& client, const HttpRequest& request)
{
    if (!readResolverReply(client.get(request)).isResolved())
        throw std::runtime_error("bad reply");
}

} // namespace

int main()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const TestCertificates certificates("resolver.test");
    TlsServer server({&certificates.good});
    for (int i = 0; i < 5000; ++i)
        server.enqueue(okReply(kBody));

    const fs::path caDirectory = hashedDirectoryWith(certificates);
    const fs::path bundle = bundleWith(certificates);
    const std::string connectTo = connectToLoopback("resolver.test", server.port());
    HttpClientSettings settings;
    settings.caDirectory = caDirectory.string();
    settings.connectTo = {connectTo};
    const HttpRequest request = resolverRequest(kOrigin, QStringLiteral("https://pan.example/s/1aBcD?pwd=x1y2"));

    // Load everything once before measuring.
    HttpClient warmProgram(settings);
    BareClient warmBare(kOrigin, connectTo, caDirectory, {});
    resolveWith(warmProgram, request);
    warmBare.resolve(request.url);

    printHeader();
    const auto [coldProgram, coldBare] = medians(
        41,
        [&] {
            HttpClient client(settings);
            resolveWith(client, request);
        },
        [&] { BareClient(kOrigin, connectTo, caDirectory, {}).resolve(request.url); });
    printRow("first resolution (new connection)", coldProgram, coldBare);

    const auto [warmProgramMs, warmBareMs] =
        medians(401, [&] { resolveWith(warmProgram, request); }, [&] { warmBare.resolve(request.url); });
    printRow("later resolution (connection reused)", warmProgramMs, warmBareMs);
    printRow("later / first, program and reference", warmProgramMs / coldProgram * 100, warmBareMs / coldBare * 100, "% ");

    // A server that closes each connection after its reply (and says so),
    // as one that drops idle connections does before the next click: every
    // later resolution connects anew, resuming the TLS session.
    TlsServer closing({&certificates.good});
    const std::string closingReply = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: "
        + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
    for (int i = 0; i < 1000; ++i)
        closing.enqueue(closingReply, Then::Close);
    const std::string connectToClosing = connectToLoopback("resolver.test", closing.port());
    HttpClientSettings closingSettings = settings;
    closingSettings.connectTo = {connectToClosing};
    HttpClient reconnecting(closingSettings);
    BareClient reconnectingBare(kOrigin, connectToClosing, caDirectory, {});
    resolveWith(reconnecting, request);
    reconnectingBare.resolve(request.url);
    const auto [againProgram, againBare] =
        medians(201, [&] { resolveWith(reconnecting, request); }, [&] { reconnectingBare.resolve(request.url); });
    printRow("later resolution, the server closed the last connection", againProgram, againBare);

    const int before = server.connectionsAccepted();
    {
        HttpClient client(settings);
        for (int i = 0; i < 10; ++i)
            resolveWith(client, request);
    }
    std::printf("TLS handshakes for ten resolutions in one run: %d\n", server.connectionsAccepted() - before);

    const auto [directory, file] = medians(
        41, [&] { BareClient(kOrigin, connectTo, caDirectory, {}).resolve(request.url); },
        [&] { BareClient(kOrigin, connectTo, {}, bundle).resolve(request.url); });
    std::printf("\nTrusted roots for a new handle (bare libcurl both sides):\n");
    printRow("hashed directory (program) vs bundle file", directory, file);

    fs::remove_all(caDirectory);
    fs::remove(bundle);
    curl_global_cleanup();
}
