// The tests' TLS server for a test that runs in another process (the Windows
// build under Wine): makes the test certificates for resolver.test, writes the
// CA file, prints "port <port> closed <a port nothing listens on> ca <file>",
// then answers every request with a resolved reply until its standard input
// closes.
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    const TestCertificates certificates("resolver.test");
    TlsServer server({&certificates.good});
    for (int i = 0; i < 1000; ++i)
        server.enqueue(okReply(R"({"code":"200","name":"报告.pdf","downUrl":"https:\/\/d.example\/f?id=1"})"));
    std::printf("port %u closed %u ca %s\n", unsigned(server.port()), unsigned(TlsServer::closedPort()),
                certificates.caFile.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
}
