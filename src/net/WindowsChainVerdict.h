#pragma once

// What Windows said of a server's chain, told in OpenSSL's verification
// results, so that a refusal reads on Windows as on Linux ("certificate has
// expired", "self-signed certificate", ...). Pure: the chain context and the
// SSL policy's answer come from WindowsTrust.cpp, or from a test.

#include <vector>

struct _CERT_CHAIN_CONTEXT; // wincrypt.h's CERT_CHAIN_CONTEXT

namespace windows_trust {

using Der = std::vector<unsigned char>;

// What CertVerifyCertificateChainPolicy gave.
struct PolicyAnswer {
    bool answered = false; // the call returned TRUE, so that its status holds
    long error = 0;        // the status' dwError; or what the call left in GetLastError
    long element = -1;     // the status' lElementIndex: the element at fault, if it says
};

// Windows' verdict, in what OpenSSL's results tell apart.
struct Verdict {
    long error = 0;        // an HRESULT: 0 only for a chain Windows trusts
    int timeValidity = 0;  // of the certificate at fault: below 0 not yet valid, above 0 expired
    bool onlyTheLeafSelfSigned = false;     // the chain is the server's certificate, issued by itself
    bool endsWithWhatTheServerSent = false; // a partial chain whose last certificate came from the server
};

// The verdict on `chain`, built for the certificates the server `sent`
// (its own first): trusted only where the policy answered yes and the
// chain's own status shows no fault. A policy call that failed, a chain
// context without exactly one simple chain or without elements, and a
// fault in the chain's status (which Wine's policy lets pass for some)
// are refusals.
Verdict verdictOn(const _CERT_CHAIN_CONTEXT& chain, const PolicyAnswer& policy, const std::vector<Der>& sent);

// The OpenSSL verification result (X509_V_OK, X509_V_ERR_...) that says
// `verdict` in the TLS library's words.
int opensslResultOf(const Verdict& verdict);

} // namespace windows_trust
