// Real TCP sockets on standalone asio, polled on the game's thread: poll()
// runs whatever handlers are ready and returns at once. The asio headers stay
// in asio_net.cpp.
#pragma once

#include <memory>

#include "platform/platform.hpp"

class AsioNet {
public:
    AsioNet();
    ~AsioNet();
    AsioNet(const AsioNet&) = delete;
    AsioNet& operator=(const AsioNet&) = delete;

    std::unique_ptr<TcpSocket> newSocket();
    void poll();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
