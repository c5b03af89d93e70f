// Placeholder until the asio sockets land: the platform refuses sockets.
#include "platform/asio_net.hpp"

struct AsioNet::Impl {};
AsioNet::AsioNet() : impl_(std::make_unique<Impl>()) {}
AsioNet::~AsioNet() = default;
std::unique_ptr<TcpSocket> AsioNet::newSocket() { return nullptr; }
void AsioNet::poll() {}
