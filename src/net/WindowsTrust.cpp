#include "WindowsTrust.h"

#include "CurlApi.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <vector>

#ifndef SECURITY_FLAG_IGNORE_CERT_CN_INVALID
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000 // as wininet.h has it
#endif

namespace windows_trust {

int opensslResultOf(const Verdict& verdict)
{
    switch (static_cast<HRESULT>(verdict.policyError)) {
    case S_OK:
        return X509_V_OK;
    case CERT_E_EXPIRED:
        return verdict.timeValidity < 0 ? X509_V_ERR_CERT_NOT_YET_VALID : X509_V_ERR_CERT_HAS_EXPIRED;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_UNTRUSTEDCA:
        return verdict.onlyTheLeafSelfSigned ? X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
                                             : X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
    case CERT_E_CHAINING:
        // As OpenSSL tells them apart: the server's last certificate has no
        // issuer among the trusted ones, or one found there has none itself.
        return verdict.endsWithWhatTheServerSent ? X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
                                                 : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
    case CERT_E_REVOKED:
    case CRYPT_E_REVOKED:
        return X509_V_ERR_CERT_REVOKED;
    case TRUST_E_EXPLICIT_DISTRUST: // in the Disallowed store, or past a root's distrust date
        return X509_V_ERR_CERT_REJECTED;
    case CERT_E_WRONG_USAGE:
    case CERT_E_PURPOSE:
        return X509_V_ERR_INVALID_PURPOSE;
    case TRUST_E_CERT_SIGNATURE:
        return X509_V_ERR_CERT_SIGNATURE_FAILURE;
    case TRUST_E_BASIC_CONSTRAINTS:
        return X509_V_ERR_INVALID_CA;
    case CERT_E_INVALID_NAME:
        return X509_V_ERR_PERMITTED_VIOLATION;
    case CERT_E_CRITICAL:
        return X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION;
    default:
        return X509_V_ERR_UNSPECIFIED;
    }
}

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

using Der = std::vector<unsigned char>;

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

bool isAmong(const CERT_CONTEXT* certificate, const std::vector<Der>& chain)
{
    const Der der(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
    for (const Der& sent : chain) {
        if (sent == der)
            return true;
    }
    return false;
}

// The chain Windows builds for a server's leaf from its roots (fetching one
// it trusts but has not cached), with the intermediates the server sent.
Chain chainFor(const std::vector<Der>& sent, Certificate& leaf)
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
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    // No revocation flag: no online check that could stall the click.
    if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, intermediates.get(), &parameters, 0, nullptr, &chain))
        return nullptr;
    return Chain(chain);
}

// What the chain's own status says against it, as the policy would: a chain
// with such a fault is refused whatever the policy said. Windows' SSL policy
// reports each of them itself; Wine's lets some pass (a chain that reaches
// no root at all, for one). `at` becomes the element at fault.
long errorOfChainStatus(const CERT_CHAIN_CONTEXT& chain, LONG& at)
{
    static constexpr struct {
        DWORD status;
        HRESULT error;
    } kFaults[] = {
        {CERT_TRUST_IS_EXPLICIT_DISTRUST, TRUST_E_EXPLICIT_DISTRUST},
        {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
        {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
        {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
        {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
        {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
        {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
    };
    if (chain.cChain == 0)
        return 0;
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    for (const auto& fault : kFaults) {
        if (!(chain.TrustStatus.dwErrorStatus & fault.status))
            continue;
        for (DWORD i = 0; i < simple.cElement; ++i) {
            if (simple.rgpElement[i]->TrustStatus.dwErrorStatus & fault.status) {
                at = static_cast<LONG>(i);
                break;
            }
        }
        return static_cast<long>(fault.error);
    }
    return 0;
}

// Windows' SSL policy for a server; the host name is left to OpenSSL, which
// looks at DNS names only (Windows would fall back to the common name).
Verdict verdictOn(const CERT_CHAIN_CONTEXT& chain, const std::vector<Der>& sent)
{
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    Verdict verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &chain, &policy, &status)) {
        verdict.policyError = static_cast<long>(GetLastError());
        return verdict;
    }
    verdict.policyError = static_cast<long>(status.dwError);
    LONG at = status.lElementIndex;
    if (verdict.policyError == 0)
        verdict.policyError = errorOfChainStatus(chain, at);
    if (verdict.policyError == 0 || chain.cChain == 0)
        return verdict;
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    const DWORD length = simple.cElement;
    const CERT_CHAIN_ELEMENT* last = length ? simple.rgpElement[length - 1] : nullptr;
    verdict.onlyTheLeafSelfSigned = length == 1 && (last->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);
    verdict.endsWithWhatTheServerSent = last && isAmong(last->pCertContext, sent);
    if (at >= 0 && static_cast<DWORD>(at) < length)
        verdict.timeValidity = CertVerifyTimeValidity(nullptr, simple.rgpElement[at]->pCertContext->pCertInfo);
    return verdict;
}

// The chain by Windows, then the host name by OpenSSL against the name the
// client set on the context's parameters.
int resultFor(const OpenSslApi& openssl, X509_STORE_CTX* context)
{
    const std::vector<Der> sent = serverChainOf(openssl, context);
    Certificate leaf;
    const Chain chain = chainFor(sent, leaf);
    if (!chain)
        return X509_V_ERR_UNSPECIFIED;
    if (const int result = opensslResultOf(verdictOn(*chain, sent)); result != X509_V_OK)
        return result;
    X509_VERIFY_PARAM* parameters = openssl.store_ctx_get0_param(context);
    const char* host = openssl.param_get0_host(parameters, 0);
    if (!host || openssl.check_host(openssl.store_ctx_get0_cert(context), host, std::string(host).size(),
                                    openssl.param_get_hostflags(parameters), nullptr) != 1)
        return X509_V_ERR_HOSTNAME_MISMATCH;
    return X509_V_OK;
}

// Called by OpenSSL inside the handshake, inside libcurl: nothing may cross
// it. The result becomes the handshake's verification result, which libcurl
// reports in OpenSSL's words.
int verifyWithWindows(X509_STORE_CTX* context, void* api) noexcept
{
    const auto& openssl = *static_cast<const OpenSslApi*>(api);
    int result = X509_V_ERR_UNSPECIFIED;
    try {
        result = resultFor(openssl, context);
    } catch (...) {
    }
    openssl.store_ctx_set_error(context, result);
    return result == X509_V_OK ? 1 : 0;
}

} // namespace

void decideChainsWithWindows(const OpenSslApi& openssl, SSL_CTX* context)
{
    openssl.ctx_set_cert_verify_callback(context, &verifyWithWindows, const_cast<OpenSslApi*>(&openssl));
}

} // namespace windows_trust
