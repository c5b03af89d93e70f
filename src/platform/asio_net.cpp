// Real TCP sockets on standalone asio, polled on the game's thread.
//
// Every socket keeps its state in a shared record that the pending asio
// handlers also hold, so a socket object may be dropped at any time (even
// from inside one of its own events): its handlers then see it closed and do
// nothing. Events are delivered only from AsioNet::poll(), in the order the
// operations completed: connect, then data and finally close or error.
#include "platform/asio_net.hpp"

#include <asio.hpp>

#include <algorithm>
#include <optional>
#include <system_error>

namespace {

constexpr size_t chunk_size = 64 * 1024;          // one read's buffer
constexpr size_t rx_cap = 64 * 1024;              // unread bytes before reading pauses
// The kernel's share of a connection's receive queue. With rx_cap and the
// reader's own read-ahead it bounds how far a fast sender's stream can run
// ahead of the game (a ping's answer waits behind all of it).
constexpr int kernel_rx = 64 * 1024;
constexpr size_t tx_cap = 32 * 1024 * 1024;       // queued unsent bytes before writes fail
constexpr int handlers_per_poll = 256;            // poll() always returns

struct SockState;

class AsioSocket final : public TcpSocket {
public:
    explicit AsioSocket(std::shared_ptr<SockState> s);
    ~AsioSocket() override;

    void connect(const std::string& host, int port) override;
    size_t available() const override;
    size_t read(uint8_t* dst, size_t n) override;
    bool write(const uint8_t* src, size_t n) override;
    void close() override;

    std::shared_ptr<SockState> st;
};

struct SockState {
    explicit SockState(asio::io_context& io) : io(io), sock(std::in_place, io) {}

    asio::io_context& io;
    std::optional<asio::ip::tcp::socket> sock;  // reset when the AsioNet goes away
    AsioSocket* owner = nullptr;                // the socket object, while it exists
    bool started = false;    // connect was called
    bool connected = false;
    bool closed = false;     // no more events, no more I/O
    bool reading = false;    // a read is pending
    bool writing = false;    // a write is pending
    std::vector<uint8_t> chunk = std::vector<uint8_t>(chunk_size);
    std::vector<uint8_t> rx;  // received, unread: [rx_head, size)
    size_t rx_head = 0;
    std::vector<uint8_t> tx;          // queued behind the pending write
    std::vector<uint8_t> tx_flight;   // the pending write's bytes

    size_t rxAvailable() const { return rx.size() - rx_head; }
    size_t txQueued() const { return tx.size() + tx_flight.size(); }
};

using StatePtr = std::shared_ptr<SockState>;

// Copy the hook before calling it: the owner may replace the hook, or drop
// the socket, while it runs.
template <typename... A>
void fire(const StatePtr& st, std::function<void(A...)> TcpSocket::*hook, A... args) {
    if (st->closed || !st->owner) return;
    auto fn = st->owner->*hook;
    if (fn) fn(args...);
}

void shut(const StatePtr& st) {
    st->closed = true;
    st->connected = false;
    if (st->sock) {
        std::error_code ec;
        st->sock->close(ec);
    }
}

void fail(const StatePtr& st, const std::error_code& ec) {
    if (st->closed) return;
    std::string what = ec.message();
    auto fn = st->owner ? st->owner->on_error : nullptr;
    shut(st);
    if (fn) fn(what);
}

void peerClosed(const StatePtr& st) {
    if (st->closed) return;
    auto fn = st->owner ? st->owner->on_close : nullptr;
    shut(st);
    if (fn) fn();
}

void startRead(const StatePtr& st);

void onRead(const StatePtr& st, const std::error_code& ec, size_t n) {
    st->reading = false;
    if (st->closed) return;
    if (n > 0) {
        if (st->rx_head > 0 && st->rx_head == st->rx.size()) {
            st->rx.clear();
            st->rx_head = 0;
        } else if (st->rx_head > st->rx.size() / 2) {
            st->rx.erase(st->rx.begin(), st->rx.begin() + static_cast<ptrdiff_t>(st->rx_head));
            st->rx_head = 0;
        }
        st->rx.insert(st->rx.end(), st->chunk.begin(), st->chunk.begin() + static_cast<ptrdiff_t>(n));
        fire(st, &TcpSocket::on_data);
        if (st->closed) return;
    }
    if (ec == asio::error::eof) {
        peerClosed(st);
    } else if (ec) {
        fail(st, ec);
    } else {
        startRead(st);
    }
}

void startRead(const StatePtr& st) {
    if (st->closed || st->reading || !st->connected || !st->sock) return;
    if (st->rxAvailable() >= rx_cap) return;  // paused until the owner reads
    st->reading = true;
    st->sock->async_read_some(asio::buffer(st->chunk),
                              [st](const std::error_code& ec, size_t n) { onRead(st, ec, n); });
}

void startWrite(const StatePtr& st) {
    if (st->closed || st->writing || st->tx.empty() || !st->sock) return;
    st->tx_flight.swap(st->tx);
    st->tx.clear();
    st->writing = true;
    asio::async_write(*st->sock, asio::buffer(st->tx_flight), [st](const std::error_code& ec, size_t) {
        st->writing = false;
        st->tx_flight.clear();
        if (st->closed) return;
        if (ec) {
            fail(st, ec);
            return;
        }
        startWrite(st);
    });
}

AsioSocket::AsioSocket(StatePtr s) : st(std::move(s)) { st->owner = this; }

AsioSocket::~AsioSocket() {
    st->owner = nullptr;
    close();
}

void AsioSocket::connect(const std::string& host, int port) {
    if (st->started || st->closed || !st->sock) return;
    st->started = true;
    std::error_code ec;
    asio::ip::address_v4 addr = asio::ip::make_address_v4(host, ec);
    if (!ec && (port < 0 || port > 65535)) ec = asio::error::invalid_argument;
    if (ec) {
        // Reported later, from poll(), like every other event.
        asio::post(st->io, [st = st, ec] { fail(st, ec); });
        return;
    }
    asio::ip::tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    std::error_code opt_ec;
    st->sock->open(asio::ip::tcp::v4(), opt_ec);
    if (!opt_ec) st->sock->set_option(asio::socket_base::receive_buffer_size(kernel_rx), opt_ec);
    st->sock->async_connect(ep, [st = st](const std::error_code& e) {
        if (st->closed) return;
        if (e) {
            fail(st, e);
            return;
        }
        st->connected = true;
        std::error_code ignored;
        st->sock->set_option(asio::ip::tcp::no_delay(true), ignored);  // small messages, sent at once
        st->sock->non_blocking(true, ignored);
        fire(st, &TcpSocket::on_connect);
        startRead(st);
    });
}

size_t AsioSocket::available() const { return st->rxAvailable(); }

size_t AsioSocket::read(uint8_t* dst, size_t n) {
    size_t k = std::min(n, st->rxAvailable());
    std::copy_n(st->rx.begin() + static_cast<ptrdiff_t>(st->rx_head), k, dst);
    st->rx_head += k;
    if (st->rx_head == st->rx.size()) {
        st->rx.clear();
        st->rx_head = 0;
    }
    startRead(st);  // resumes a read paused by a full buffer
    return k;
}

bool AsioSocket::write(const uint8_t* src, size_t n) {
    if (st->closed || !st->connected || !st->sock) return false;
    if (n == 0) return true;
    size_t done = 0;
    if (!st->writing && st->tx.empty()) {
        // Try at once; whatever the kernel does not take now is queued.
        std::error_code ec;
        done = st->sock->write_some(asio::buffer(src, n), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return false;
    }
    if (done < n) {
        if (st->txQueued() + (n - done) > tx_cap) return false;
        st->tx.insert(st->tx.end(), src + done, src + n);
        startWrite(st);
    }
    return true;
}

void AsioSocket::close() {
    // What the kernel already holds still goes out; bytes still queued here
    // (only when the kernel's buffer was full) are dropped with the socket.
    shut(st);
}

}  // namespace

struct AsioNet::Impl {
    asio::io_context io;
    std::vector<std::weak_ptr<SockState>> live;
};

AsioNet::AsioNet() : impl_(std::make_unique<Impl>()) {}

AsioNet::~AsioNet() {
    // Sockets may outlive us: close them and let go of their asio objects
    // before the io_context goes.
    for (auto& w : impl_->live) {
        if (auto st = w.lock()) {
            shut(st);
            st->sock.reset();
        }
    }
}

std::unique_ptr<TcpSocket> AsioNet::newSocket() {
    auto& live = impl_->live;
    live.erase(std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }), live.end());
    auto st = std::make_shared<SockState>(impl_->io);
    live.push_back(st);
    return std::make_unique<AsioSocket>(std::move(st));
}

void AsioNet::poll() {
    auto& io = impl_->io;
    io.restart();
    for (int i = 0; i < handlers_per_poll; ++i) {
        if (io.poll_one() == 0) break;
    }
}
