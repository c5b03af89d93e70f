// A scripted peer on 127.0.0.1 for socket tests: a listening socket on an
// ephemeral port and the connections it accepts, polled together with the
// game's own sockets. Everything is non-blocking and bounded in time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/fake_platform.hpp"

namespace testpeer {

using Bytes = std::vector<uint8_t>;

// Poll the platform's sockets until `done` or 2 s have passed.
template <typename F>
bool pump(FakePlatform& fp, F done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        fp.poll_net();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A listening socket on an ephemeral loopback port, and the connections it
// accepts. Everything is non-blocking and bounded in time.
struct Peer {
    int lfd = -1;
    int port = 0;
    std::vector<int> conns;

    Peer() {
        lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 8) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer() {
        for (int c : conns) ::close(c);
        if (lfd >= 0) ::close(lfd);
    }

    // Accept the next connection while the client polls; its fd, or -1.
    int accept(FakePlatform& fp) {
        int fd = -1;
        pump(fp, [&] {
            fd = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK);
            return fd >= 0;
        });
        if (fd >= 0) conns.push_back(fd);
        return fd;
    }

    // Send all of `b`, letting the client read meanwhile.
    static void send(FakePlatform& fp, int fd, const Bytes& b) {
        size_t off = 0;
        pump(fp, [&] {
            ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n > 0) off += static_cast<size_t>(n);
            return off >= b.size();
        });
    }

    // Read until `n` bytes have come, the peer closed, or 2 s have passed.
    static Bytes recv(FakePlatform& fp, int fd, size_t n) {
        Bytes out;
        uint8_t buf[65536];
        pump(fp, [&] {
            ssize_t k = ::recv(fd, buf, sizeof buf, 0);
            if (k > 0) out.insert(out.end(), buf, buf + k);
            return out.size() >= n || k == 0;
        });
        return out;
    }

    // Whatever arrives within a short while (for "nothing more was sent").
    static Bytes drain(FakePlatform& fp, int fd, int ms = 50) {
        Bytes out;
        uint8_t buf[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            fp.poll_net();
            ssize_t k = ::recv(fd, buf, sizeof buf, 0);
            if (k > 0) out.insert(out.end(), buf, buf + k);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return out;
    }

    // True when the client closed its end (EOF or reset).
    static bool closedByClient(FakePlatform& fp, int fd) {
        uint8_t buf[256];
        return pump(fp, [&] {
            ssize_t k = ::recv(fd, buf, sizeof buf, 0);
            return k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        });
    }
};

}  // namespace testpeer
