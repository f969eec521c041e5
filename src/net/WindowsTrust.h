#pragma once

// On Windows the server's certificate chain is trusted as Windows trusts it,
// and then only as far as OpenSSL's own rules allow. OpenSSL makes the
// connection, but the chain's verdict is first the one of Windows' own chain
// engine (CertGetCertificateChain with the intermediates the server sent,
// then CertVerifyCertificateChainPolicy with the SSL policy for a server):
// so roots Windows trusts but has not fetched yet are fetched as for any
// browser, and what Windows distrusts (its Disallowed store, distrust
// dates, enterprise policy, a revocation it already knows of) is refused.
// Once Windows trusts it, OpenSSL verifies that same chain, with Windows'
// root as its only trust anchor: the host name against the certificate's
// DNS names only, the purpose, and the smallest key and weakest signature
// of the context's security level, in the same words as on Linux. Every
// other outcome is a refusal. Revocation is read from what Windows has at
// hand only, never fetched: a fetch could stall the click for as long as
// the network lets it, and browsers do without for a server by default.

#include <chrono>

struct OpenSslApi;
struct ssl_ctx_st; // OpenSSL's SSL_CTX

namespace windows_trust {

// What decides the chains of one client's connections. It must outlive
// every connection whose context it was put on (a kept connection outlives
// the request that made it).
class WindowsTrust {
public:
    // A network retrieval of the chain engine's (an intermediate the server
    // did not send, a root Windows trusts but has not fetched) takes at
    // most a quarter of `idleTimeout`, so that the few it may make together
    // keep the handshake within the wait the client allows a silent server.
    WindowsTrust(const OpenSslApi& openssl, std::chrono::seconds idleTimeout);

    // Every handshake on `context` verifies the server's chain so.
    void decideChainsOn(ssl_ctx_st* context) const;

    const OpenSslApi& openssl() const { return openssl_; }
    unsigned long urlRetrievalTimeoutMs() const { return urlRetrievalTimeoutMs_; }

private:
    const OpenSslApi& openssl_;
    unsigned long urlRetrievalTimeoutMs_;
};

} // namespace windows_trust
