#pragma once

// libcurl is not linked into the program: it is loaded at the first request,
// so that start-up never pays for it and its TLS stack. Only its header is
// used at build time, for the types and constants.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

// The few OpenSSL functions the client calls on the TLS library that libcurl
// itself loaded, to tighten the host check libcurl leaves to it, to hold the
// security level and, on Windows, to hand the server's chain to Windows
// (WindowsTrust.h).
struct OpenSslApi {
    decltype(&SSL_CTX_get_security_level) ctx_get_security_level;
    decltype(&SSL_CTX_set_security_level) ctx_set_security_level;
    decltype(&SSL_CTX_get0_param) ctx_get0_param;
    decltype(&X509_VERIFY_PARAM_set_hostflags) param_set_hostflags;
    decltype(&X509_VERIFY_PARAM_set1_host) param_set1_host;
#ifdef _WIN32
    decltype(&SSL_CTX_set_cert_verify_callback) ctx_set_cert_verify_callback;
    decltype(&X509_STORE_CTX_get0_cert) store_ctx_get0_cert;
    decltype(&X509_STORE_CTX_get0_untrusted) store_ctx_get0_untrusted;
    decltype(&X509_STORE_CTX_set0_untrusted) store_ctx_set0_untrusted;
    decltype(&X509_STORE_CTX_set0_trusted_stack) store_ctx_set0_trusted_stack;
    decltype(&X509_STORE_CTX_get_error) store_ctx_get_error;
    decltype(&X509_STORE_CTX_set_error) store_ctx_set_error;
    decltype(&X509_verify_cert) verify_cert;
    decltype(&i2d_X509) i2d_x509;
    decltype(&d2i_X509) d2i_x509;
    decltype(&X509_free) x509_free;
    decltype(&OPENSSL_sk_new_null) sk_new_null;
    decltype(&OPENSSL_sk_num) sk_num;
    decltype(&OPENSSL_sk_value) sk_value;
    decltype(&OPENSSL_sk_push) sk_push;
    decltype(&OPENSSL_sk_free) sk_free;
#endif
};

// The few libcurl functions the HTTP client calls, and OpenSSL's beside them.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM* multi);
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_perform)(CURLM* multi, int* running);
    CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned count, int timeoutMs, int* ready);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* queued);
    const char* (*multi_strerror)(CURLMcode code);
    CURLSH* (*share_init)();
    CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
    CURLSHcode (*share_cleanup)(CURLSH* share);
    const char* (*share_strerror)(CURLSHcode code);
    OpenSslApi openssl;
};

// Loads libcurl from `library` (a file name the dynamic loader searches for,
// or a path) and initialises it, once per run. Throws Failure("Could not load
// SSL library.") when it cannot be loaded, or when it does not run on
// OpenSSL; a later call tries again.
const CurlApi& loadCurl(const std::string& library);
