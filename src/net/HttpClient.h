#pragma once

#include "core/HttpRequest.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct HttpClientSettings {
    // libcurl, loaded at the first request: a file name the system's loader
    // looks for, or a path. Empty: the one named when the program was built.
    std::string curlLibrary{};
    // Trusted roots: a CA file (tests name their own), which OpenSSL
    // verifies against. Without one, on Windows, Windows itself decides
    // (WindowsTrust.h); elsewhere a hashed certificate directory, where
    // OpenSSL looks a root up only when a chain needs it instead of parsing a
    // whole bundle for every new handle, or with neither, libcurl's built-in
    // default.
    std::string caFile{};
#ifndef _WIN32
    std::string caDirectory = "/etc/ssl/certs";
#endif
    // libcurl connect-to rules ("host:port:connect-host:connect-port"), so that
    // tests can send a real host name to a local server.
    std::vector<std::string> connectTo{};
    // libcurl resolve overrides ("host:port:address,address..."), so that
    // tests can give a name several addresses.
    std::vector<std::string> resolve{};
    // Once connected, this long without sending or receiving a byte ends the
    // request with the time-out failure: any byte, in the TLS handshake as in
    // the request and the reply, starts the wait anew.
    std::chrono::seconds idleTimeout{30};
    // TCP keep-alive on every connection: a kept connection that the network
    // has forgotten (home routers and mobile networks drop idle mappings
    // after minutes) is found dead while idle, keepAliveIdle plus
    // keepAliveProbes unanswered probes keepAliveInterval apart after its
    // last byte (75 s; 95 s on Windows before 10 version 1703, which always
    // sends 10 probes), so that the next click connects anew at once rather
    // than sending into nothing until the idle time-out. The probes also keep
    // a router's mapping of a connection that is still there alive.
    std::chrono::seconds keepAliveIdle{45};
    std::chrono::seconds keepAliveInterval{5};
    int keepAliveProbes = 6;
    // A reply body past this size ends the request. A resolver's reply is
    // three short texts; the bound keeps the largest reply quick to show: the
    // window's memo wraps a link with no break opportunity in time that grows
    // with the square of its length (a second at 128 K characters, a quarter
    // of one at 64 K).
    std::size_t maxBodyBytes = 64 * 1024;
};

// The program's HTTPS client. It lives as long as the window: cookies that
// replies set, the open connection and its TLS session are kept in memory for
// the whole run and used by later requests; nothing touches the disk, and
// nothing else of one request (its errors, its reply, its clock, a failed
// look-up of the resolver's name) reaches the next. Requests speak
// HTTP/1.1 over TLS 1.2 or later with the server's certificate verified up to
// one of the trusted roots and the host name matched against its DNS names
// (never its subject's common name), never through a proxy, never follow
// redirects and send no header but Host, Cookie and the request's own.
class HttpClient {
public:
    explicit HttpClient(HttpClientSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a GET and waits for the whole reply. Returns the body of a 2xx
    // reply exactly as sent. When a kept connection turns out closed before
    // a byte of the reply came, the request goes once more on a new one. Any other status throws Failure with the status
    // line as soon as the reply's header section has ended (its body is never
    // read); every other failure throws Failure with the user's message.
    std::string get(const HttpRequest& request);

private:
    // What the requests share, made at the first request, when libcurl is
    // loaded.
    class Session;
    Session& session();

    HttpClientSettings settings_;
    std::unique_ptr<Session> session_;
};
