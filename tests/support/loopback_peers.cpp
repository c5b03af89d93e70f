#include "support/loopback_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "protocol/client_msgs.hpp"
#include "protocol/framing.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

namespace peer {

namespace {

// Send as much of `b` from `off` as the kernel takes now; false when the
// connection is gone.
bool sendSome(int fd, const uint8_t* b, size_t n, size_t& off) {
    // `off` carries progress across calls. A full socket buffer still returns true with off < n,
    // so the caller must compare the two to know whether everything went.
    while (off < n) {
        ssize_t k = ::send(fd, b + off, n - off, MSG_NOSIGNAL);
        if (k > 0) {
            off += static_cast<size_t>(k);
            continue;
        }
        return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

// Read whatever is waiting into `out`; false once the peer closed or failed.
template <typename Buf>
bool readSome(int fd, Buf& out) {
    // Bytes may have been appended even when this returns false, so callers use what came before
    // they close.
    uint8_t buf[16384];
    for (;;) {
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k > 0) {
            out.insert(out.end(), buf, buf + k);
            continue;
        }
        if (k == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

}  // namespace

Listener::Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
        ::close(fd_);
        // Marks the listener as unusable: acceptOne() then returns -1 and the destructor does not
        // close the descriptor again.
        fd_ = -1;
        return;
    }
    // Port 0 let the kernel choose, so the real number has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

int Listener::acceptOne() {
    if (fd_ < 0) return -1;
    // An accepted socket does not inherit O_NONBLOCK on Linux, hence the flags here. The caller
    // owns the descriptor; -1 covers both nobody waiting and a failure.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        // Without this, a small packet could be held back until the one before it is acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

int refusedPort() {
    Listener l;
    return l.port();  // nothing listens there once l is gone
}

bool pumpUntil(FakePlatform& fp, const std::function<bool()>& done) {
    // A bound only a failing test reaches (a busy machine is slow, never stuck).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock, so one that already holds returns true without
    // polling.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        fp.poll_net();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// ---- raw peer ------------------------------------------------------------------

RawPeer::~RawPeer() {
    for (int c : conns) ::close(c);
}

int RawPeer::accept(FakePlatform& fp) {
    int fd = -1;
    pump(fp, [&] {
        fd = listener_.acceptOne();
        return fd >= 0;
    });
    // conns owns the descriptor from here on; close it through kill(), or the destructor closes it
    // a second time.
    if (fd >= 0) conns.push_back(fd);
    return fd;
}

void RawPeer::kill(int fd, bool reset) {
    if (reset) {
        // Lingering for zero seconds makes close() drop unsent data and send a reset instead of an
        // orderly end of stream.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd);
    // Forgotten at once, as the kernel may give the same number to another socket, which the
    // destructor would then close.
    conns.erase(std::remove(conns.begin(), conns.end(), fd), conns.end());
}

void RawPeer::send(FakePlatform& fp, int fd, const Bytes& b) {
    size_t off = 0;
    // The client reads between attempts, so a message larger than the socket buffers still gets
    // through piece by piece.
    pump(fp, [&] {
        ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (n > 0) off += static_cast<size_t>(n);
        return off >= b.size();
    });
}

Bytes RawPeer::recv(FakePlatform& fp, int fd, size_t n) {
    Bytes out;
    uint8_t buf[65536];
    pump(fp, [&] {
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k > 0) out.insert(out.end(), buf, buf + k);
        // `n` is a minimum: with 25 bytes waiting and n = 10, all 25 are returned and are gone
        // from the socket. Fewer come back on a close or time-out.
        return out.size() >= n || k == 0;
    });
    return out;
}

Bytes RawPeer::drain(FakePlatform& fp, int fd, int ms) {
    Bytes out;
    uint8_t buf[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Runs for the full `ms` even after data has come, since the point is to see whether more
    // follows.
    while (std::chrono::steady_clock::now() < until) {
        fp.poll_net();
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k > 0) out.insert(out.end(), buf, buf + k);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return out;
}

bool RawPeer::closedByClient(FakePlatform& fp, int fd) {
    uint8_t buf[256];
    return pump(fp, [&] {
        // Data still waiting is read and thrown away, as the end of the stream shows only behind
        // it.
        ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        return k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    });
}

// ---- game server ------------------------------------------------------------

GameServer::~GameServer() {
    for (auto& c : conns_) {
        if (c->fd >= 0) ::close(c->fd);
    }
}

void GameServer::poll() {
    for (int fd; (fd = listener_.acceptOne()) >= 0;) {
        auto c = std::make_unique<GameConn>();
        c->fd = fd;
        conns_.push_back(std::move(c));
    }
    for (auto& cp : conns_) {
        GameConn& c = *cp;
        if (c.closed) continue;
        // raw keeps the whole stream while inbox gets only the new tail: with 40 bytes held and 12
        // arriving, bytes 40 to 51 are copied.
        size_t before = c.raw.size();
        bool open = readSome(c.fd, c.raw);
        c.inbox.insert(c.inbox.end(), c.raw.begin() + static_cast<std::ptrdiff_t>(before), c.raw.end());
        cut(c);
        // Closed only after cutting, so packets that arrived together with the end of the stream
        // still count.
        if (!open) close(c);
    }
}

void GameServer::cut(GameConn& c) {
    using namespace protocol;
    size_t pos = 0;
    cutPackets(
        c.inbox, pos, [&] { return c.header_width; }, kMaxSend,
        [&](const uint8_t* b, size_t n) {
            // A copy, because got keeps the packet after its bytes are erased from inbox.
            Bytes p(b, b + n);
            wire::Reader r(p);
            if (probe_) {
                Probe probe;
                probe.read(r, 0);
                if (probe.ok) send(c, Bytes{kProbe});
            } else if (c.got.empty()) {
                // The first packet on a connection is taken as the log-in. If it is malformed or
                // has another command or version, skin and nick stay as they were.
                Login login;
                login.read(r, c.version);
                c.logged_in = !r.err && login.command == kLogin && login.version == kClientVersion;
                if (c.logged_in) {
                    c.skin = static_cast<int>(login.skin);
                    c.nick.assign(login.nick);
                }
            } else if (n == 1 && commandOf(r, c.version) == ClientCommand::ping) {
                // Counted even when answer_pings is off, so a test can withhold the pong and still
                // see the pings.
                ++c.pings;
                if (answer_pings) send(c, Bytes{0, 0, kMsgPong});
            }
            // Must follow the branches above: an empty got is how the log-in is recognised.
            c.got.push_back(std::move(p));
            return true;
        });
    // Bytes of an unfinished packet stay for the next read: with 30 bytes and pos at 22, the last
    // 8 remain.
    c.inbox.erase(c.inbox.begin(), c.inbox.begin() + static_cast<std::ptrdiff_t>(std::min(pos, c.inbox.size())));
}

void GameServer::sendRaw(GameConn& c, const Bytes& b) {
    if (c.closed) return;
    size_t off = 0;
    // Test messages are small: the loopback buffer takes them at once. A
    // full buffer (the client stopped reading) is not waited on.
    if (!sendSome(c.fd, b.data(), b.size(), off) || off < b.size()) close(c);
}

void GameServer::send(GameConn& c, const Bytes& payload) {
    using namespace protocol;
    sendRaw(c, packet(payload, c.header_width));
    if (c.closed) return;
    if (payload.size() > kSetupNoVersion && payload[2] == kMsgSetup) {
        // What the client sent before reading this is framed the old way.
        cut(c);
        // Takes effect after the set-up message, which has already gone out with the old header
        // width; from here both directions use the new one.
        c.version = payload[kSetupNoVersion];
        if (c.version >= kShortHeaderFrom) c.header_width = kHeaderShort;
    }
}

void GameServer::close(GameConn& c) {
    if (c.closed) return;
    // The connection stays in conns_ with its packets, so a test can still inspect it; the flag
    // makes a second close harmless.
    c.closed = true;
    ::close(c.fd);
    c.fd = -1;
}

// ---- HTTP responder -----------------------------------------------------------

HttpResponder::~HttpResponder() {
    for (auto& c : conns_) {
        if (c.fd >= 0) ::close(c.fd);
    }
}

void HttpResponder::answer(Conn& c) {
    // Set so that later polls only go on sending `out` and do not build the answer again.
    c.answered = true;
    auto it = files.find(c.path);
    std::string body = it == files.end() ? "not here\n" : it->second;
    c.out = std::string(it == files.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
}

void HttpResponder::poll() {
    for (int fd; (fd = listener_.acceptOne()) >= 0;) {
        Conn c;
        c.fd = fd;
        conns_.push_back(std::move(c));
    }
    for (auto& c : conns_) {
        if (c.fd < 0) continue;
        bool open = readSome(c.fd, c.in);
        if (c.path.empty()) {
            size_t head = c.in.find("\r\n\r\n");
            if (head == std::string::npos) {
                // Also gives up on a head of more than 16384 bytes that has no blank line yet.
                if (!open || c.in.size() > 16384) {  // no whole request will come
                    ::close(c.fd);
                    c.fd = -1;
                }
                continue;
            }
            // "GET /path HTTP/1.1"
            size_t a = c.in.find(' '), b = a == std::string::npos ? a : c.in.find(' ', a + 1);
            // For "GET /a.txt HTTP/1.1" the spaces are at 3 and 10, giving "/a.txt". The "?" is
            // not empty, so a malformed request is not parsed again.
            c.path = a == std::string::npos || b == std::string::npos ? "?" : c.in.substr(a + 1, b - a - 1);
            // Noted before the check for held paths, so a test can see that a held request has
            // arrived.
            requests.push_back(c.path);
        }
        // A held path is tried again on each poll, and its file is looked up only when it is let
        // go.
        if (!c.answered && !held.count(c.path)) answer(c);
        if (!c.answered) continue;
        size_t off = 0;
        bool alive = sendSome(c.fd, reinterpret_cast<const uint8_t*>(c.out.data()), c.out.size(), off);
        // Keeps just the unsent rest for the next poll; the connection closes once nothing is
        // left.
        c.out.erase(0, off);
        if (!alive || c.out.empty()) {
            ::close(c.fd);
            c.fd = -1;
        }
    }
}

// ---- directory ------------------------------------------------------------------

std::string directoryText(const std::vector<DirEntry>& servers, int inc) {
    std::string out = "a";  // the flag character
    int shift = 0;
    auto put = [&](int v) {
        // Each half byte becomes a letter moved on by a shift that grows by `inc` and is not reset
        // between servers. With inc = 3, a first byte of 127 (7, then 15) gives 'h' and then 's'
        // (15 + 3 = 18).
        out.push_back(static_cast<char>('a' + (v + shift) % 26));
        shift = (shift + inc) % 26;
    };
    for (const auto& s : servers) {
        // The port is written less 10, high byte first: 443 becomes 433, as bytes 0, 1, 177. A
        // server takes 11 bytes, so 22 letters.
        int p = s.port - 10;
        const int bytes[11] = {s.ip[0], s.ip[1], s.ip[2], s.ip[3], p >> 16 & 255, p >> 8 & 255, p & 255,
                               s.activity >> 16 & 255, s.activity >> 8 & 255, s.activity & 255, s.cluster};
        for (int b : bytes) {
            put(b >> 4);
            put(b & 15);
        }
    }
    return out;
}

std::string loopbackDirectory(const std::vector<std::pair<int, int>>& port_activity) {
    std::vector<DirEntry> servers;
    for (auto [port, activity] : port_activity) servers.push_back({{127, 0, 0, 1}, port, activity, 0});
    return directoryText(servers);
}

}  // namespace peer
