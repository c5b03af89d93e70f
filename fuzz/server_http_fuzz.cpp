// Request bytes into the game server's HTTP side: its own reading with the
// size cap, the request's parsing and the content it serves, on a
// connection with no socket: what each read of the socket would bring is
// handed to the connection's own read handler, and the reply it would write
// is kept in memory (HttpConn::tap). The reply must be one whole response: a
// status line of a status the server gives, headers ending in a blank line,
// a Content-Length equal to the body (none after HEAD); exactly what the
// request's head alone gets from httpRespond, as soon as the head has come
// within the size cap; 431 once the cap is passed without one; nothing
// while a short head is still open. A WebSocket upgrade to /game or /ping
// gets no HTTP reply: the connection goes on as a game or ping connection.
//
// Input: [u8 piece][u8 flags] then the request bytes, read piece + 1
// bytes at a time. Flags: bit 0 ends the client's writing side after the
// bytes; bit 1 serves the browser client's files too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "server/sv_net.hpp"
#include "server/sv_web.hpp"

namespace {

void fail(const std::string& why, const std::string& reply) {
    std::fprintf(stderr, "http: %s\n--- reply:\n%s\n", why.c_str(), reply.c_str());
    std::abort();
}

sv::ServerConfig httpServer() {
    sv::ServerConfig c;
    c.http_max_request = 512;  // small, so that inputs reach past it
    c.world.arena_radius = 1000;
    c.world.bots = 0;
    c.world.seed = 3;
    return c;
}

// Checks one whole response and gives its status.
int checkResponse(const std::string& r, bool head) {
    if (r.compare(0, 9, "HTTP/1.1 ") != 0 || r.size() < 13 || r[12] != ' ') fail("no status line", r);
    int status = std::atoi(r.substr(9, 3).c_str());
    if (status != 200 && status != 400 && status != 404 && status != 405 && status != 431) fail("status", r);
    size_t end = r.find("\r\n\r\n");
    if (end == std::string::npos) fail("headers do not end", r);
    size_t cl = r.find("\r\nContent-Length: ");
    if (cl == std::string::npos || cl > end) fail("no Content-Length", r);
    size_t len = std::strtoul(r.c_str() + cl + 18, nullptr, 10);
    size_t body = r.size() - end - 4;
    if (body != (head ? 0 : len)) fail("body of " + std::to_string(body) + " bytes, length " + std::to_string(len), r);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static std::unique_ptr<sv::GameServer::Impl> srv;
    static auto web = std::make_shared<sv::WebFiles>();
    if (!srv) {
        srv = std::make_unique<sv::GameServer::Impl>(httpServer());
        srv->clock_ms = 0;  // the same time for every request: the same deadlines
        srv->content.directory = [] { return std::string("aXbYcZdqrstuv"); };
        srv->content.filters = "a:bad\ng:worse\nw:word\n";
        web->files = {{"/index.html", {200, "text/html; charset=utf-8", "<html>page</html>"}},
                      {"/kriddle.js", {200, "text/javascript", "var k;"}}};
    }
    srv->content.extra = nullptr;
    if (data[1] & 2) srv->content.extra = [](std::string_view p, sv::HttpReply& r) { return sv::serveWeb(*web, p, r); };
    size_t piece = size_t{data[0]} + 1;
    std::string req(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string got;
    srv->admitHttp(asio::ip::tcp::socket(srv->io), &got);
    std::shared_ptr<sv::HttpConn> h = srv->https.back();
    // The socket is read while the request is open; each piece is one read.
    auto reading = [&] { return !h->closed && !h->replying; };
    size_t sent = 0;
    while (sent < req.size() && reading()) {
        size_t n = std::min({piece, req.size() - sent, h->rd.size()});
        std::memcpy(h->rd.data(), req.data() + sent, n);
        sent += n;
        h->onRead(asio::error_code(), n);
    }
    if ((data[1] & 1) && reading()) h->onRead(asio::error::eof, 0);

    // What the server has seen after each piece: it answers as soon as a
    // head ends within the cap, and refuses once the cap is passed.
    const size_t cap = srv->cfg.http_max_request;
    std::string want;
    bool head = false, upgraded = false;
    for (size_t at = std::min(piece, sent); sent > 0; at = std::min(at + piece, sent)) {
        std::string_view seen = std::string_view(req).substr(0, std::min(at, cap + 1));
        size_t end = sv::httpHeadEnd(seen);
        if (end > 0 && end <= cap) {
            std::string_view ws = sv::httpWebSocketPath(seen.substr(0, end));
            if (ws == "/game" || ws == "/ping") {
                upgraded = true;
                break;
            }
            want = sv::httpRespond(seen.substr(0, end), srv->content);
            head = seen.substr(0, 5) == "HEAD " && want.compare(9, 3, "400") != 0;
            break;
        }
        if (seen.size() > cap) {
            want = sv::httpStatus(431);
            break;
        }
        if (at >= sent) break;
    }
    if (upgraded) {
        if (!got.empty()) fail("an HTTP reply to a WebSocket upgrade", got);
        if (srv->conns.size() != 1 || !h->closed) fail("the upgrade did not go on as a game or ping connection", got);
    } else if (!want.empty()) {
        checkResponse(want, head);
        if (got != want) fail("the reply written is not the request's own", got);
    } else if (!got.empty()) {
        fail("a reply to a head still open", got);
    }

    if (!h->closed) h->close("done");
    srv->https.clear();
    for (auto& c : srv->conns) c->drop("done");
    srv->conns.clear();
    // The deadline's cancelled wait ends on the server's loop.
    srv->io.restart();
    srv->io.poll();
    return 0;
}
