// Where the browser client reaches its servers, given the page's own
// address. The game asks for "http://HOST/FILE" and for TCP connections to
// HOST:PORT as the desktop does; a browser allows less, above all on a page
// loaded over https, which may fetch and connect only over TLS:
//
//   - a file from the page's own host comes from the page's own origin,
//     over the page's own scheme; from another host over https when the
//     page is (a browser blocks plain http there);
//   - on an https page every connection is a wss:// WebSocket to the page's
//     own host and port, the path saying which: "/ping" for the ping port
//     the page was told, "/game" for any other. One TLS frontend (and one
//     certificate) in front of the game server's HTTP port serves the page,
//     the game and the probes. Elsewhere a connection is ws://HOST:PORT/,
//     straight to the game or ping port.
//
// The bytes inside are the game's own either way. Plain functions, so that
// they are tested natively; the browser platform calls them.
#pragma once

#include <string>

namespace web_address {

struct Page {
    std::string scheme;  // the page's, without the colon: "https", "http", "file"
    std::string host;    // the page's host and port as its address gives them: "example.org", "127.0.0.1:8080"
    int ping_port = 0;   // the ping port the game probes
};

inline bool secure(const Page& p) { return p.scheme == "https"; }

// The URL to fetch for the game's "http://HOST/FILE".
inline std::string fetchUrl(const Page& p, const std::string& url) {
    const std::string plain = "http://";
    if (url.rfind(plain, 0) != 0) return url;
    std::string rest = url.substr(plain.size());
    std::string host = rest.substr(0, rest.find('/'));
    bool web = p.scheme == "https" || p.scheme == "http";
    if (web && !p.host.empty() && host == p.host) return p.scheme + "://" + rest;
    if (secure(p)) return "https://" + rest;
    return url;
}

// The WebSocket URL of a connection to HOST:PORT.
inline std::string socketUrl(const Page& p, const std::string& host, int port) {
    if (secure(p) && !p.host.empty()) return "wss://" + p.host + (port == p.ping_port ? "/ping" : "/game");
    // An IPv6 address goes in brackets.
    std::string h = host.find(':') != std::string::npos && host[0] != '[' ? "[" + host + "]" : host;
    return "ws://" + h + ":" + std::to_string(port) + "/";
}

}  // namespace web_address
