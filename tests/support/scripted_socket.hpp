// Sockets a test or fuzzer scripts: what the game reads comes from `inbox`;
// a handle that forwards to a socket the test shares, so the test can still
// read a socket after the game let go of its handle; the one recording
// socket, and the platform that hands them out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake_platform.hpp"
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

// Keeps what the game writes; `connect` records the address; `write_fails`
// makes every write fail. `up` and `deliver` raise the connect and data
// events as the platform would.
struct RecordingSocket : InboxSocket {
    std::string host;
    int port = -1;
    std::vector<uint8_t> written;
    bool write_fails = false;

    void connect(const std::string& h, int p) override { host = h, port = p; }
    bool write(const uint8_t* src, size_t n) override {
        if (write_fails) return false;
        written.insert(written.end(), src, src + n);
        return true;
    }

    void up() {
        if (on_connect) on_connect();
    }
    void deliver(const std::vector<uint8_t>& b) {
        inbox.insert(inbox.end(), b.begin(), b.end());
        if (on_data) on_data();
    }
};

// A platform whose sockets record; `socks` keeps every socket made, also
// after its owner let go of it; `refuse` makes the platform refuse sockets.
struct RecordingPlatform : FakePlatform {
    bool refuse = false;
    std::vector<std::shared_ptr<RecordingSocket>> socks;

    RecordingSocket& last() { return *socks.back(); }

    std::unique_ptr<TcpSocket> newSocket() override {
        if (refuse) return nullptr;
        auto s = std::make_shared<RecordingSocket>();
        socks.push_back(s);
        struct Handle : SharedSocket<RecordingSocket> {
            explicit Handle(std::shared_ptr<RecordingSocket> p) : SharedSocket(std::move(p)) {
                // Events reach the owner's hooks through the handle.
                s->on_connect = [this] {
                    if (on_connect) on_connect();
                };
                s->on_data = [this] {
                    if (on_data) on_data();
                };
            }
            ~Handle() override {
                s->on_connect = nullptr;
                s->on_data = nullptr;
            }
        };
        return std::make_unique<Handle>(s);
    }
};
