// Request bytes into the game server's HTTP side: its own reading with the
// size cap, the request's parsing and the content it serves, over one end
// of a socket pair (no network). The reply must be one whole response: a
// status line of a status the server gives, headers ending in a blank line,
// a Content-Length equal to the body (none after HEAD); exactly what the
// request's head alone gets from httpRespond, as soon as the head has come
// within the size cap; 431 once the cap is passed without one; nothing
// while a short head is still open.
//
// Input: [u8 piece][u8 flags] then the request bytes, written piece + 1
// bytes at a time. Flags: bit 0 ends the client's writing side after the
// bytes; bit 1 serves the browser client's files too.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    c.world.grd = 1000;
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
        srv->content.directory = [] { return std::string("aXbYcZdqrstuv"); };
        srv->content.filters = "a:bad\ng:worse\nw:word\n";
        web->files = {{"/index.html", {200, "text/html; charset=utf-8", "<html>page</html>"}},
                      {"/kriddle.js", {200, "text/javascript", "var k;"}}};
    }
    srv->content.extra = nullptr;
    if (data[1] & 2) srv->content.extra = [](std::string_view p, sv::HttpReply& r) { return sv::serveWeb(*web, p, r); };
    size_t piece = size_t{data[0]} + 1;
    std::string req(reinterpret_cast<const char*>(data + 2), size - 2);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    asio::ip::tcp::socket sock(srv->io);
    asio::error_code ec;
    sock.assign(asio::ip::tcp::v4(), fds[0], ec);
    if (ec) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    srv->admitHttp(std::move(sock));

    std::string got;
    auto settle = [&] {
        srv->io.restart();
        srv->io.poll();
        char buf[8192];
        for (;;) {
            ssize_t k = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
            if (k <= 0) break;
            got.append(buf, static_cast<size_t>(k));
        }
    };
    size_t sent = 0;
    while (sent < req.size()) {
        size_t n = std::min(piece, req.size() - sent);
        ssize_t k = ::send(fds[1], req.data() + sent, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k <= 0) break;  // the server has stopped reading
        sent += static_cast<size_t>(k);
        settle();
    }
    if (data[1] & 1) ::shutdown(fds[1], SHUT_WR);
    settle();

    // What the server has seen after each piece: it answers as soon as a
    // head ends within the cap, and refuses once the cap is passed.
    const size_t cap = srv->cfg.http_max_request;
    std::string want;
    bool head = false;
    for (size_t at = std::min(piece, sent); sent > 0; at = std::min(at + piece, sent)) {
        std::string_view seen = std::string_view(req).substr(0, std::min(at, cap + 1));
        size_t end = sv::httpHeadEnd(seen);
        if (end > 0 && end <= cap) {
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
    if (!want.empty()) {
        checkResponse(want, head);
        if (got != want) fail("the reply over the socket is not the request's own", got);
    } else if (!got.empty()) {
        fail("a reply to a head still open", got);
    }

    ::close(fds[1]);
    settle();
    for (auto& h : srv->https) {
        if (!h->closed) h->close("done");
    }
    settle();
    srv->https.clear();
    return 0;
}
