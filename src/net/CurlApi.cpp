#include "CurlApi.h"

#include "core/Failure.h"
#include "core/Messages.h"

#ifdef _WIN32
#include "DllSearch.h"
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace {

#ifdef _WIN32
using Library = HMODULE;

// Only from the program's own folder or System32, it and the DLLs it needs.
Library openLibrary(const std::string& path) { return dll_search::loadProgramDll(path); }

void* symbolOf(Library library, const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); }

// The modules `module` imports from, as the loader bound them for it: read
// from its import table, each found by the address of its first import.
std::vector<HMODULE> importsOf(HMODULE module)
{
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<HMODULE> modules;
    if (table.VirtualAddress == 0)
        return modules;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress); entry->Name;
         ++entry) {
        const auto* bound = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        HMODULE imported = nullptr;
        if (bound->u1.Function
            && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<LPCWSTR>(bound->u1.Function), &imported))
            modules.push_back(imported);
    }
    return modules;
}

// In the OpenSSL DLLs that this very libcurl was bound to, whatever other
// DLLs of the same names the process may have loaded.
void* tlsSymbolOf(Library curl, const char* name)
{
    for (const HMODULE module : importsOf(curl)) {
        if (void* symbol = symbolOf(module, name))
            return symbol;
    }
    return nullptr;
}
#else
using Library = void*;
Library openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbolOf(Library library, const char* name) { return dlsym(library, name); }
// Looked up through libcurl's handle, which searches its dependencies too:
// the very libssl and libcrypto that libcurl runs on.
void* tlsSymbolOf(Library curl, const char* name) { return symbolOf(curl, name); }
#endif

template <typename Function>
bool resolve(Library library, const char* symbol, Function*& function,
             void* (*lookUp)(Library, const char*) = symbolOf)
{
    function = reinterpret_cast<Function*>(lookUp(library, symbol));
    return function != nullptr;
}

// The strict host check needs OpenSSL: a libcurl on another TLS library is
// refused rather than run without it.
bool runsOnOpenSsl(curl_version_info_data* (*versionInfo)(CURLversion))
{
    const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
    return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL/");
}

bool resolveOpenSsl(Library curl, OpenSslApi& api)
{
    return resolve(curl, "SSL_CTX_get_security_level", api.ctx_get_security_level, tlsSymbolOf)
        && resolve(curl, "SSL_CTX_set_security_level", api.ctx_set_security_level, tlsSymbolOf)
        && resolve(curl, "SSL_CTX_get0_param", api.ctx_get0_param, tlsSymbolOf)
        && resolve(curl, "X509_VERIFY_PARAM_set_hostflags", api.param_set_hostflags, tlsSymbolOf)
        && resolve(curl, "X509_VERIFY_PARAM_set1_host", api.param_set1_host, tlsSymbolOf)
#ifdef _WIN32
        && resolve(curl, "SSL_CTX_set_cert_verify_callback", api.ctx_set_cert_verify_callback, tlsSymbolOf)
        && resolve(curl, "X509_STORE_CTX_get0_cert", api.store_ctx_get0_cert, tlsSymbolOf)
        && resolve(curl, "X509_STORE_CTX_get0_untrusted", api.store_ctx_get0_untrusted, tlsSymbolOf)
        && resolve(curl, "X509_STORE_CTX_set0_untrusted", api.store_ctx_set0_untrusted, tlsSymbolOf)
        && resolve(curl, "X509_STORE_CTX_set0_trusted_stack", api.store_ctx_set0_trusted_stack, tlsSymbolOf)
        && resolve(curl, "X509_STORE_CTX_get_error", api.store_ctx_get_error, tlsSymbolOf)
        && resolve(curl, "X509_STORE_CTX_set_error", api.store_ctx_set_error, tlsSymbolOf)
        && resolve(curl, "X509_verify_cert", api.verify_cert, tlsSymbolOf)
        && resolve(curl, "i2d_X509", api.i2d_x509, tlsSymbolOf)
        && resolve(curl, "d2i_X509", api.d2i_x509, tlsSymbolOf)
        && resolve(curl, "X509_free", api.x509_free, tlsSymbolOf)
        && resolve(curl, "OPENSSL_sk_new_null", api.sk_new_null, tlsSymbolOf)
        && resolve(curl, "OPENSSL_sk_num", api.sk_num, tlsSymbolOf)
        && resolve(curl, "OPENSSL_sk_value", api.sk_value, tlsSymbolOf)
        && resolve(curl, "OPENSSL_sk_push", api.sk_push, tlsSymbolOf)
        && resolve(curl, "OPENSSL_sk_free", api.sk_free, tlsSymbolOf)
#endif
        ;
}

std::unique_ptr<CurlApi> open(const std::string& path)
{
    // Never closed: a loaded library stays for the rest of the run.
    const Library library = openLibrary(path);
    if (!library)
        return nullptr;
    auto api = std::make_unique<CurlApi>();
    curl_version_info_data* (*versionInfo)(CURLversion) = nullptr;
    const bool complete = resolve(library, "curl_global_init", api->global_init)
        && resolve(library, "curl_easy_init", api->easy_init)
        && resolve(library, "curl_easy_cleanup", api->easy_cleanup)
        && resolve(library, "curl_easy_setopt", api->easy_setopt)
        && resolve(library, "curl_easy_getinfo", api->easy_getinfo)
        && resolve(library, "curl_easy_strerror", api->easy_strerror)
        && resolve(library, "curl_slist_append", api->slist_append)
        && resolve(library, "curl_slist_free_all", api->slist_free_all)
        && resolve(library, "curl_multi_init", api->multi_init)
        && resolve(library, "curl_multi_cleanup", api->multi_cleanup)
        && resolve(library, "curl_multi_add_handle", api->multi_add_handle)
        && resolve(library, "curl_multi_remove_handle", api->multi_remove_handle)
        && resolve(library, "curl_multi_perform", api->multi_perform)
        && resolve(library, "curl_multi_poll", api->multi_poll)
        && resolve(library, "curl_multi_info_read", api->multi_info_read)
        && resolve(library, "curl_multi_strerror", api->multi_strerror)
        && resolve(library, "curl_share_init", api->share_init)
        && resolve(library, "curl_share_setopt", api->share_setopt)
        && resolve(library, "curl_share_cleanup", api->share_cleanup)
        && resolve(library, "curl_share_strerror", api->share_strerror)
        && resolve(library, "curl_version_info", versionInfo) && runsOnOpenSsl(versionInfo)
        && resolveOpenSsl(library, api->openssl);
    if (!complete || api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return api;
}

} // namespace

const CurlApi& loadCurl(const std::string& library)
{
    // Everything runs on the user-interface thread, so no lock is needed.
    static std::map<std::string, std::unique_ptr<CurlApi>> loaded;
    auto& api = loaded[library];
    if (!api)
        api = open(library);
    if (!api)
        throw Failure(messages::kTlsLibraryMissing);
    return *api;
}
