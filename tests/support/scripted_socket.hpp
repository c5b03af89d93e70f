// Sockets a test or fuzzer scripts: what the game reads comes from `inbox`,
// and a handle that forwards to a socket the test shares, so the test can
// still read a socket after the game let go of its handle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

// The reading half of a scripted socket; the writing half is the script's.
struct InboxSocket : TcpSocket {
    std::vector<uint8_t> inbox;
    bool closed = false;

    void connect(const std::string&, int) override {}
    size_t available() const override { return inbox.size(); }
    size_t read(uint8_t* dst, size_t n) override {
        n = std::min(n, inbox.size());
        std::copy_n(inbox.begin(), n, dst);
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    void close() override { closed = true; }
};

template <class Sock>
struct SharedSocket : TcpSocket {
    std::shared_ptr<Sock> s;
    explicit SharedSocket(std::shared_ptr<Sock> p) : s(std::move(p)) {}
    void connect(const std::string& h, int p) override { s->connect(h, p); }
    size_t available() const override { return s->available(); }
    size_t read(uint8_t* d, size_t n) override { return s->read(d, n); }
    bool write(const uint8_t* d, size_t n) override { return s->write(d, n); }
    void close() override { s->close(); }
};
