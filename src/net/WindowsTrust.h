#pragma once

// On Windows the server's certificate chain is trusted exactly as Windows
// trusts it: OpenSSL makes the connection, but the chain's verdict is the
// one of Windows' own chain engine (CertGetCertificateChain with the
// intermediates the server sent, then CertVerifyCertificateChainPolicy with
// the SSL policy for a server). So roots Windows trusts but has not fetched
// yet are fetched as for any browser, and what Windows distrusts (its
// Disallowed store, distrust dates, enterprise policy) is refused. The host
// name is still matched by OpenSSL, against the certificate's DNS names
// only. No revocation is checked online, as browsers do for a server by
// default: such a check can stall a click for as long as the network lets it.

struct OpenSslApi;
struct ssl_ctx_st; // OpenSSL's SSL_CTX, whose header must not come before windows.h's

namespace windows_trust {

// What Windows said of a chain, in what OpenSSL's results tell apart.
struct Verdict {
    long policyError = 0;   // CertVerifyCertificateChainPolicy's error; 0 when trusted
    int timeValidity = 0;   // of the certificate at fault: below 0 not yet valid, above 0 expired
    bool onlyTheLeafSelfSigned = false; // the chain is the server's certificate, issued by itself
    bool endsWithWhatTheServerSent = false; // a partial chain whose last certificate came from the server
};

// The OpenSSL verification result (X509_V_OK, X509_V_ERR_...) that says
// `verdict` in the TLS library's words, so that failures read on Windows as
// on Linux: "certificate has expired", "self-signed certificate", ...
int opensslResultOf(const Verdict& verdict);

// Makes every handshake on `context` verify the server's chain with Windows'
// chain engine and then its host name (set on the context's parameters)
// with OpenSSL, in place of OpenSSL's verification against a store of roots.
void decideChainsWithWindows(const OpenSslApi& openssl, ssl_ctx_st* context);

} // namespace windows_trust
