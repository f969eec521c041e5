// The tests' TLS server for a test that runs in another process (the Windows
// build under Wine): makes the test certificates for resolver.test, writes the
// CA file, and prints three lines:
//   port <port> closed <a port nothing listens on> ca <CA file> reset <port>
//   store <bundle> <unreadable root> good <port> expired <port> wrong-host <port> self-signed <port> cn-only <port> via-intermediate <port>
//   failures <port> ...
// The bundle holds the test CA and an intermediate whose own root is trusted
// nowhere: what a system store that trusts the test CA holds. The unreadable
// root (DER) is one that OpenSSL cannot read (its serial number carries a
// needless zero byte, which Windows takes), as some of Windows' own roots are. Each server
// answers every request with a resolved reply until standard input closes;
// the one on the "reset" port resets the connection after each request. The
// "failures" servers, one for each of failedResolutions() in order, answer
// with repliesAround() that failure, three times over.
#include "fixtures/FailedResolutions.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"

#include <openssl/pem.h>

#include <stdexcept>
#include <vector>

#include <cstdio>
#include <iostream>
#include <list>
#include <string>
#include <utility>

namespace {

// A DER element's header: its tag, then its content's length.
std::vector<unsigned char> derHeader(unsigned char tag, std::size_t length)
{
    std::vector<unsigned char> header{tag};
    if (length < 0x80) {
        header.push_back(static_cast<unsigned char>(length));
        return header;
    }
    std::vector<unsigned char> digits;
    for (; length; length >>= 8)
        digits.insert(digits.begin(), static_cast<unsigned char>(length));
    header.push_back(static_cast<unsigned char>(0x80 | digits.size()));
    header.insert(header.end(), digits.begin(), digits.end());
    return header;
}

// Where a DER element's content starts, and how long it is.
std::pair<std::size_t, std::size_t> derContent(const std::vector<unsigned char>& der, std::size_t at)
{
    const unsigned char first = der.at(at + 1);
    if (first < 0x80)
        return {at + 2, first};
    std::size_t length = 0;
    for (unsigned i = 0; i < (first & 0x7fu); ++i)
        length = length << 8 | der.at(at + 2 + i);
    return {at + 2 + (first & 0x7fu), length};
}

// `certificate` (version 3, a one-byte serial number) with a zero byte
// before its serial number. Its signature no longer matches, which no one
// checks of a root.
std::vector<unsigned char> withPaddedSerial(X509* certificate)
{
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(certificate, &encoded);
    const std::vector<unsigned char> der(encoded, encoded + length);
    OPENSSL_free(encoded);
    const auto [signedPart, unused] = derContent(der, 0);
    const auto [fields, fieldsLength] = derContent(der, signedPart);
    const auto [version, versionLength] = derContent(der, fields);
    const std::size_t serial = version + versionLength;
    if (der.at(serial) != 0x02 || der.at(serial + 1) != 0x01)
        throw std::runtime_error("the certificate's serial number is not one byte");
    std::vector<unsigned char> padded(der.begin() + std::ptrdiff_t(fields), der.begin() + std::ptrdiff_t(serial));
    padded.insert(padded.end(), {0x02, 0x02, 0x00, der[serial + 2]});
    padded.insert(padded.end(), der.begin() + std::ptrdiff_t(serial + 3), der.begin() + std::ptrdiff_t(fields + fieldsLength));
    std::vector<unsigned char> signedBytes = derHeader(0x30, padded.size());
    signedBytes.insert(signedBytes.end(), padded.begin(), padded.end());
    signedBytes.insert(signedBytes.end(), der.begin() + std::ptrdiff_t(fields + fieldsLength), der.end());
    std::vector<unsigned char> bytes = derHeader(0x30, signedBytes.size());
    bytes.insert(bytes.end(), signedBytes.begin(), signedBytes.end());
    const unsigned char* read = bytes.data();
    if (X509* parsed = d2i_X509(nullptr, &read, static_cast<long>(bytes.size()))) {
        X509_free(parsed);
        throw std::runtime_error("OpenSSL reads the padded serial number");
    }
    return bytes;
}

// A root of its own, with serial number 1, for withPaddedSerial.
CertPtr unrelatedRoot()
{
    const KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    CertPtr root(X509_new(), X509_free);
    X509* cert = root.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30 * 24 * 60 * 60);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("ParseMoxelUrl Unreadable Root"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_set_pubkey(cert, key.get());
    if (!key || X509_sign(cert, key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("no root made");
    return root;
}

} // namespace

int main()
{
    const TestCertificates certificates("resolver.test");
    const std::pair<const char*, const Identity*> identities[] = {
        {"good", &certificates.good},
        {"expired", &certificates.expired},
        {"wrong-host", &certificates.wrongHost},
        {"self-signed", &certificates.selfSigned},
        {"cn-only", &certificates.hostOnlyInCommonName},
        {"via-intermediate", &certificates.viaIntermediate},
    };
    std::list<TlsServer> servers;
    std::string ports;
    for (const auto& [name, identity] : identities) {
        TlsServer& server = servers.emplace_back(TlsServer::Options{identity});
        for (int i = 0; i < 1000; ++i)
            server.enqueue(okReply(R"({"code":"200","name":"报告.pdf","downUrl":"https:\/\/d.example\/f?id=1"})"));
        ports += std::string(" ") + name + " " + std::to_string(server.port());
    }

    TlsServer resetting({&certificates.good});
    for (int i = 0; i < 1000; ++i)
        resetting.enqueue("", Then::Reset);

    std::list<TlsServer> failing;
    std::string failingPorts;
    for (const FailedResolution& failure : failedResolutions()) {
        TlsServer& server = failing.emplace_back(TlsServer::Options{&certificates.good});
        for (int round = 0; round < 3; ++round) {
            for (const ScriptedReply& reply : repliesAround(failure))
                server.enqueue(reply);
        }
        failingPorts += " " + std::to_string(server.port());
    }

    const std::string bundle = certificates.caFile + ".store.pem";
    FILE* file = std::fopen(bundle.c_str(), "w");
    PEM_write_X509(file, certificates.ca.cert.get());
    PEM_write_X509(file, certificates.intermediate.cert.get());
    std::fclose(file);
    const std::string unreadableRoot = certificates.caFile + ".unreadable-root.der";
    const std::vector<unsigned char> unreadable = withPaddedSerial(unrelatedRoot().get());
    file = std::fopen(unreadableRoot.c_str(), "wb");
    std::fwrite(unreadable.data(), 1, unreadable.size(), file);
    std::fclose(file);

    std::printf("port %u closed %u ca %s reset %u\n", unsigned(servers.front().port()),
                unsigned(TlsServer::closedPort()), certificates.caFile.c_str(), unsigned(resetting.port()));
    std::printf("store %s %s%s\n", bundle.c_str(), unreadableRoot.c_str(), ports.c_str());
    std::printf("failures%s\n", failingPorts.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    std::remove(bundle.c_str());
    std::remove(unreadableRoot.c_str());
}
