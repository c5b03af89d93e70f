// Helpers of the fleet's tests: bounded waits, free loopback ports, programs
// on PATH, and a player that joins an arena.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/framing.hpp"
#include "support/blocking_client.hpp"

// Waits, a little at a time, until `done` holds or `ms` have passed.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A command found on PATH.
inline bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    while (i <= all.size()) {
        size_t j = all.find(':', i);
        if (j == std::string::npos) j = all.size();
        if (j > i && ::access((all.substr(i, j - i) + "/" + name).c_str(), X_OK) == 0) return true;
        i = j + 1;
    }
    return false;
}

// A port nobody listens on now (the kernel's pick, released again).
inline int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A player in an arena: logged in and handed its set-up message.
struct ArenaPlayer : BlockingClient {
    bool join(int port) {
        asio::error_code ec;
        s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (ec) return false;
        auto login = protocol::packet({115, 7, 3, 'p', 'l'}, 4);
        asio::write(s, asio::buffer(login), ec);
        std::vector<uint8_t> buf, setup;
        while (!takePacket(buf, 4, setup))
            if (!readInto(buf, 3000)) return false;
        return setup.size() > 2 && setup[2] == 'a';
    }
    void leave() {
        asio::error_code ec;
        s.close(ec);
    }
};
