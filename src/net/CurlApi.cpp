#include "CurlApi.h"

#include "NetFailures.h"
#include "core/Failure.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <map>
#include <memory>

namespace {

#ifdef _WIN32
using Library = HMODULE;
Library openLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* symbolOf(Library library, const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); }
// OpenSSL's DLLs, as libcurl.dll loaded them beside it.
void* tlsSymbolOf(Library, const char* name)
{
    for (const char* dll : {"libssl-3-x64.dll", "libcrypto-3-x64.dll"}) {
        if (const HMODULE module = GetModuleHandleA(dll)) {
            if (void* symbol = symbolOf(module, name))
                return symbol;
        }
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

bool resolveOpenSsl(Library curl, OpenSslApi& api)
{
    return resolve(curl, "SSL_CTX_get0_param", api.ctx_get0_param, tlsSymbolOf)
        && resolve(curl, "X509_VERIFY_PARAM_set_hostflags", api.param_set_hostflags, tlsSymbolOf)
        && resolve(curl, "X509_VERIFY_PARAM_set1_host", api.param_set1_host, tlsSymbolOf);
}

std::unique_ptr<CurlApi> open(const std::string& path)
{
    // Never closed: a loaded library stays for the rest of the run.
    const Library library = openLibrary(path);
    if (!library)
        return nullptr;
    auto api = std::make_unique<CurlApi>();
    const bool complete = resolve(library, "curl_global_init", api->global_init)
        && resolve(library, "curl_easy_init", api->easy_init)
        && resolve(library, "curl_easy_cleanup", api->easy_cleanup)
        && resolve(library, "curl_easy_setopt", api->easy_setopt)
        && resolve(library, "curl_easy_perform", api->easy_perform)
        && resolve(library, "curl_easy_getinfo", api->easy_getinfo)
        && resolve(library, "curl_easy_strerror", api->easy_strerror)
        && resolve(library, "curl_slist_append", api->slist_append)
        && resolve(library, "curl_slist_free_all", api->slist_free_all)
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
