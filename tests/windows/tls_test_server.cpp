// The tests' TLS server for a test that runs in another process (the Windows
// build under Wine): makes the test certificates for resolver.test, writes the
// CA file, and prints three lines:
//   port <port> closed <a port nothing listens on> ca <CA file> reset <port>
//   store <bundle> good <port> expired <port> wrong-host <port> self-signed <port> cn-only <port> via-intermediate <port>
//   failures <port> ...
// The bundle holds the test CA and an intermediate whose own root is trusted
// nowhere: what a system store that trusts the test CA holds. Each server
// answers every request with a resolved reply until standard input closes;
// the one on the "reset" port resets the connection after each request. The
// "failures" servers, one for each of failedResolutions() in order, answer
// with repliesAround() that failure, three times over.
#include "fixtures/FailedResolutions.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"

#include <openssl/pem.h>

#include <cstdio>
#include <iostream>
#include <list>
#include <string>
#include <utility>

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

    std::printf("port %u closed %u ca %s reset %u\n", unsigned(servers.front().port()),
                unsigned(TlsServer::closedPort()), certificates.caFile.c_str(), unsigned(resetting.port()));
    std::printf("store %s%s\n", bundle.c_str(), ports.c_str());
    std::printf("failures%s\n", failingPorts.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    std::remove(bundle.c_str());
}
