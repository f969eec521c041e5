// CERT_CHAIN_PARA with its URL retrieval time-out, before anything brings in
// wincrypt.h (OpenSSL's headers do, through windows.h).
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS

#include "WindowsTrust.h"

#include "CurlApi.h"
#include "WindowsChainVerdict.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>
#include <vector>

// As wininet.h has them.
#ifndef SECURITY_FLAG_IGNORE_CERT_CN_INVALID
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#endif
#ifndef SECURITY_FLAG_IGNORE_REVOCATION
#define SECURITY_FLAG_IGNORE_REVOCATION 0x00000080
#endif

namespace windows_trust {
namespace {

struct CloseStore {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, CloseStore>;

struct FreeChain {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;

struct FreeCertificate {
    void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, FreeCertificate>;

Der derOf(const OpenSslApi& openssl, X509* certificate)
{
    const int length = openssl.i2d_x509(certificate, nullptr);
    if (length <= 0)
        return {};
    Der der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    openssl.i2d_x509(certificate, &out);
    return der;
}

// The certificates the server sent, the leaf first, as OpenSSL received them.
std::vector<Der> serverChainOf(const OpenSslApi& openssl, X509_STORE_CTX* context)
{
    std::vector<Der> chain{derOf(openssl, openssl.store_ctx_get0_cert(context))};
    if (const STACK_OF(X509)* sent = openssl.store_ctx_get0_untrusted(context)) {
        const auto* stack = reinterpret_cast<const OPENSSL_STACK*>(sent);
        for (int i = 0; i < openssl.sk_num(stack); ++i)
            chain.push_back(derOf(openssl, static_cast<X509*>(openssl.sk_value(stack, i))));
    }
    return chain;
}

// The chain Windows builds for a server's leaf from its roots (fetching one
// it trusts but has not cached, or an intermediate the server did not send,
// each within `urlRetrievalTimeoutMs`), with the intermediates the server
// sent; revocation as far as Windows knows it already, never fetched.
Chain chainFor(const std::vector<Der>& sent, Certificate& leaf, DWORD urlRetrievalTimeoutMs)
{
    const Store intermediates(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!intermediates)
        return nullptr;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const CERT_CONTEXT* added = nullptr;
        if (sent[i].empty()
            || !CertAddEncodedCertificateToStore(intermediates.get(), X509_ASN_ENCODING, sent[i].data(),
                                                 static_cast<DWORD>(sent[i].size()), CERT_STORE_ADD_ALWAYS,
                                                 i == 0 ? &added : nullptr))
            return nullptr;
        if (i == 0)
            leaf.reset(added);
    }
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    parameters.dwUrlRetrievalTimeout = urlRetrievalTimeoutMs;
    const DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY;
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, intermediates.get(), &parameters, flags, nullptr,
                                 &chain))
        return nullptr;
    return Chain(chain);
}

// Windows' SSL policy for a server. The host name is left to OpenSSL, which
// looks at DNS names only (Windows would fall back to the common name). A
// revocation status Windows does not know is no refusal; one it knows to
// be revoked is refused by the chain's own status (WindowsChainVerdict),
// whatever the policy makes of revocation.
PolicyAnswer sslPolicyOn(const CERT_CHAIN_CONTEXT& chain)
{
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_REVOCATION;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &chain, &policy, &status))
        return {.answered = false, .error = static_cast<long>(GetLastError())};
    return {.answered = true, .error = static_cast<long>(status.dwError), .element = status.lElementIndex};
}

// OpenSSL's certificates read from Windows', owned until it goes: a stack
// for a store context, which takes none of them over.
class OpenSslCertificates {
public:
    explicit OpenSslCertificates(const OpenSslApi& openssl) : openssl_(openssl), stack_(openssl.sk_new_null()) {}
    ~OpenSslCertificates()
    {
        for (int i = 0; i < openssl_.sk_num(stack_); ++i)
            openssl_.x509_free(static_cast<X509*>(openssl_.sk_value(stack_, i)));
        openssl_.sk_free(stack_);
    }
    OpenSslCertificates(const OpenSslCertificates&) = delete;
    OpenSslCertificates& operator=(const OpenSslCertificates&) = delete;

    // One that OpenSSL cannot read is left out: a chain that needs it then
    // fails for want of that issuer, in OpenSSL's own words.
    void add(const CERT_CONTEXT& certificate)
    {
        const unsigned char* encoded = certificate.pbCertEncoded;
        X509* read = openssl_.d2i_x509(nullptr, &encoded, static_cast<long>(certificate.cbCertEncoded));
        if (read && openssl_.sk_push(stack_, read) <= 0)
            openssl_.x509_free(read);
    }

    STACK_OF(X509)* get() const { return reinterpret_cast<STACK_OF(X509)*>(stack_); }

private:
    const OpenSslApi& openssl_;
    OPENSSL_STACK* stack_;
};

// OpenSSL verifies the chain Windows trusted: the server's leaf, Windows'
// intermediates as untrusted and Windows' root as the only trust anchor,
// under the context's parameters (purpose, host name and its flags, the
// security level), as it verifies every chain on Linux.
int opensslVerdictOn(const OpenSslApi& openssl, X509_STORE_CTX* context, const CERT_SIMPLE_CHAIN& chain)
{
    OpenSslCertificates anchor(openssl);
    OpenSslCertificates between(openssl);
    if (!anchor.get() || !between.get())
        return X509_V_ERR_OUT_OF_MEM;
    anchor.add(*chain.rgpElement[chain.cElement - 1]->pCertContext);
    for (DWORD i = 1; i + 1 < chain.cElement; ++i)
        between.add(*chain.rgpElement[i]->pCertContext);
    STACK_OF(X509)* sent = openssl.store_ctx_get0_untrusted(context);
    openssl.store_ctx_set0_untrusted(context, between.get());
    openssl.store_ctx_set0_trusted_stack(context, anchor.get());
    const bool verified = openssl.verify_cert(context) == 1;
    // The store context outlives this call; the stacks do not.
    openssl.store_ctx_set0_untrusted(context, sent);
    openssl.store_ctx_set0_trusted_stack(context, nullptr);
    const int error = openssl.store_ctx_get_error(context);
    if (verified)
        return X509_V_OK;
    return error != X509_V_OK ? error : X509_V_ERR_UNSPECIFIED;
}

// Windows' verdict, then OpenSSL's on the chain Windows trusted.
int resultFor(const WindowsTrust& trust, X509_STORE_CTX* context)
{
    const OpenSslApi& openssl = trust.openssl();
    const std::vector<Der> sent = serverChainOf(openssl, context);
    Certificate leaf;
    const Chain chain = chainFor(sent, leaf, trust.urlRetrievalTimeoutMs());
    if (!chain)
        return X509_V_ERR_UNSPECIFIED;
    if (const int result = opensslResultOf(verdictOn(*chain, sslPolicyOn(*chain), sent)); result != X509_V_OK)
        return result;
    return opensslVerdictOn(openssl, context, *chain->rgpChain[0]); // verdictOn trusts no other shape
}

// Called by OpenSSL inside the handshake, inside libcurl: nothing may cross
// it. The result becomes the handshake's verification result, which libcurl
// reports in OpenSSL's words; anything but a clear yes is a refusal.
int verifyWithWindows(X509_STORE_CTX* context, void* argument) noexcept
{
    const auto& trust = *static_cast<const WindowsTrust*>(argument);
    int result = X509_V_ERR_UNSPECIFIED;
    try {
        result = resultFor(trust, context);
    } catch (...) {
    }
    trust.openssl().store_ctx_set_error(context, result);
    return result == X509_V_OK ? 1 : 0;
}

} // namespace

WindowsTrust::WindowsTrust(const OpenSslApi& openssl, std::chrono::seconds idleTimeout)
    : openssl_(openssl),
      urlRetrievalTimeoutMs_(static_cast<unsigned long>(
          std::max<std::chrono::milliseconds::rep>(1, std::chrono::milliseconds(idleTimeout).count() / 4)))
{
}

void WindowsTrust::decideChainsOn(SSL_CTX* context) const
{
    openssl_.ctx_set_cert_verify_callback(context, &verifyWithWindows, const_cast<WindowsTrust*>(this));
}

} // namespace windows_trust
