// A socket handle that forwards everything to a socket the test shares, so
// the test can still read a socket after the game let go of its handle.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/platform.hpp"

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
