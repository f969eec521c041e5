#include "WindowsChainVerdict.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509_vfy.h>

namespace windows_trust {

int opensslResultOf(const Verdict& verdict)
{
    switch (static_cast<HRESULT>(verdict.error)) {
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
    case CERT_E_INVALID_POLICY:
        return X509_V_ERR_INVALID_POLICY_EXTENSION;
    default:
        return X509_V_ERR_UNSPECIFIED;
    }
}

namespace {

// The faults of a chain's own status that refuse it, as the SSL policy
// would report each. Windows' policy reports them itself; Wine's lets some
// pass (a chain that reaches no root at all, for one). A revocation status
// that is unknown (no list at hand, and none fetched) is no fault, as in
// browsers for a server that staples none.
constexpr struct {
    DWORD status;
    HRESULT error;
} kChainFaults[] = {
    {CERT_TRUST_IS_EXPLICIT_DISTRUST, TRUST_E_EXPLICIT_DISTRUST},
    {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
    {CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
    {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
    {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
    {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, TRUST_E_BASIC_CONSTRAINTS},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT
         | CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT
         | CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT,
     CERT_E_INVALID_NAME},
    {CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT, CERT_E_CRITICAL},
    {CERT_TRUST_INVALID_POLICY_CONSTRAINTS, CERT_E_INVALID_POLICY},
};

// The first fault of the chain's status, and the element that carries it
// in `at` (left as it is when no element does).
HRESULT faultOfChainStatus(const CERT_CHAIN_CONTEXT& chain, const CERT_SIMPLE_CHAIN& simple, LONG& at)
{
    for (const auto& fault : kChainFaults) {
        if (!(chain.TrustStatus.dwErrorStatus & fault.status))
            continue;
        for (DWORD i = 0; i < simple.cElement; ++i) {
            if (simple.rgpElement[i]->TrustStatus.dwErrorStatus & fault.status) {
                at = static_cast<LONG>(i);
                break;
            }
        }
        return fault.error;
    }
    return S_OK;
}

bool isAmong(const CERT_CONTEXT* certificate, const std::vector<Der>& sent)
{
    const Der der(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
    for (const Der& one : sent) {
        if (one == der)
            return true;
    }
    return false;
}

// One simple chain with at least one element, each there: the only shape
// of a chain for a server's certificate that is read further.
const CERT_SIMPLE_CHAIN* theSimpleChainOf(const CERT_CHAIN_CONTEXT& chain)
{
    if (chain.cChain != 1 || !chain.rgpChain || !chain.rgpChain[0])
        return nullptr;
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    if (simple.cElement == 0 || !simple.rgpElement)
        return nullptr;
    for (DWORD i = 0; i < simple.cElement; ++i) {
        if (!simple.rgpElement[i] || !simple.rgpElement[i]->pCertContext)
            return nullptr;
    }
    return &simple;
}

} // namespace

Verdict verdictOn(const CERT_CHAIN_CONTEXT& chain, const PolicyAnswer& policy, const std::vector<Der>& sent)
{
    Verdict verdict;
    const CERT_SIMPLE_CHAIN* simple = theSimpleChainOf(chain);
    if (!simple) {
        verdict.error = E_UNEXPECTED;
        return verdict;
    }
    if (!policy.answered) {
        // GetLastError need not say why: a call that failed is a refusal
        // whatever it left there.
        verdict.error = policy.error != S_OK ? policy.error : E_FAIL;
        return verdict;
    }
    LONG at = policy.element;
    verdict.error = policy.error;
    if (verdict.error == S_OK)
        verdict.error = faultOfChainStatus(chain, *simple, at);
    if (verdict.error == S_OK)
        return verdict;
    const DWORD length = simple->cElement;
    const CERT_CHAIN_ELEMENT& last = *simple->rgpElement[length - 1];
    verdict.onlyTheLeafSelfSigned = length == 1 && (last.TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);
    verdict.endsWithWhatTheServerSent = isAmong(last.pCertContext, sent);
    if (at >= 0 && static_cast<DWORD>(at) < length)
        verdict.timeValidity = CertVerifyTimeValidity(nullptr, simple->rgpElement[at]->pCertContext->pCertInfo);
    return verdict;
}

} // namespace windows_trust
