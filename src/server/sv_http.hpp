// The content files over HTTP: what one request gets, computed from its
// bytes alone, so that tests and fuzzers need no socket.
//
// Only GET and HEAD of whole small files are served; every reply closes the
// connection. The socket side (sv_http_conn.cpp) enforces the request's
// deadline, its size cap and the per-address cap before calling this.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sv {

struct HttpReply {
    int status = 200;
    std::string type = "text/plain";
    std::string body;
    // A file's bytes, in place of `body`: one buffer shared by every reply of
    // that file and never changed, so a crowd of downloads holds one copy.
    std::shared_ptr<const std::string> file;
};

// A response as it goes out: `text` (the status line and headers, and any
// short body), then the shared file's bytes when there is one.
struct HttpResponse {
    std::string text;
    std::shared_ptr<const std::string> file;
    size_t size() const { return text.size() + (file ? file->size() : 0); }
};

struct HttpContent {
    // The server list, built afresh for each request (it carries the player count).
    std::function<std::string()> directory;
    std::string filters;
    // The server's own pages (health, readiness, metrics): true when it answered `path`.
    std::function<bool(std::string_view path, HttpReply& out)> service;
    // Further files (a static folder, for one): true when it answered `path`.
    std::function<bool(std::string_view path, HttpReply& out)> extra;
};

// Where the request's line and headers end (just past the blank line), or 0
// while they are incomplete.
size_t httpHeadEnd(std::string_view bytes);

// The response to one request (request line and headers; anything after
// them is ignored).
HttpResponse httpAnswer(std::string_view request, const HttpContent& content);
// The same response in one string (tests, fuzzers).
std::string httpRespond(std::string_view request, const HttpContent& content);

// A response of its own, for requests refused before they are complete.
std::string httpStatus(int status);

// The path of a WebSocket upgrade: a GET whose headers ask to upgrade to
// "websocket"; empty for any other request. (The handshake itself is the
// WebSocket's own, sv_websocket.hpp.)
std::string_view httpWebSocketPath(std::string_view request);

}  // namespace sv
