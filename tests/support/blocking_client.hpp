// The blocking side of a test's loopback connection to a real game server:
// reads that wait a bounded time, and packets cut off the front of what came.
#pragma once

#include <poll.h>

#include <asio.hpp>
#include <cstdint>
#include <vector>

#include "protocol/framing.hpp"

struct BlockingClient {
    asio::io_context io;
    asio::ip::tcp::socket s{io};
    bool eof = false;  // the server closed its end

    // Appends what arrives within `ms` to `into`; false on time-out or end of stream.
    bool readInto(std::vector<uint8_t>& into, int ms) {
        pollfd pfd{s.native_handle(), POLLIN, 0};
        if (::poll(&pfd, 1, ms) <= 0) return false;
        uint8_t tmp[65536];
        asio::error_code ec;
        size_t n = s.read_some(asio::buffer(tmp), ec);
        if (ec || n == 0) {
            eof = true;
            return false;
        }
        into.insert(into.end(), tmp, tmp + n);
        return true;
    }
};

// Moves the first whole packet (a big-endian length of `header_width` bytes, then the
// payload) from the front of `buf` into `out`; false while it has not all come.
inline bool takePacket(std::vector<uint8_t>& buf, int header_width, std::vector<uint8_t>& out) {
    if (buf.size() < static_cast<size_t>(header_width)) return false;
    size_t len = protocol::readLength(buf.data(), header_width);
    if (buf.size() < header_width + len) return false;
    out.assign(buf.begin() + header_width, buf.begin() + static_cast<ptrdiff_t>(header_width + len));
    buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(header_width + len));
    return true;
}
