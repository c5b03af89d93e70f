// Random byte streams through the framed socket's receive loop.
//
// Input: [u8 header width, 0..5 with 0 and 5 invalid] then chunks of
// [u8 n][n bytes], each delivered as one data event. The receive handler
// reacts to a payload's first byte the way owners do: 'a' switches to 2-byte
// headers, 0xff closes, 0xfe drops the socket, 0xfd sets a width from the
// payload; every payload is echoed back through sendBytes.
#include <cstdlib>

#include "net/framed_socket.hpp"
#include "script_socket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static ScriptNetPlatform fp;
    fp.log_lines.clear();
    auto v = std::make_shared<FramedSocket>(fp);
    auto* x = static_cast<ScriptSocket*>(v->socket.get());
    v->onConnect = [] {};
    v->onClose = [] {};
    v->onError = [](const std::string&) {};
    v->header_width = data[0] % 6;
    std::shared_ptr<FramedSocket>* holder = &v;
    v->receive = [&](std::vector<uint8_t>& p) {
        if (p.empty() || p.size() > FramedSocket::max_packet) std::abort();
        FramedSocket& s = **holder;
        s.sendBytes(p);
        switch (p[0]) {
            case 'a': s.header_width = 2; break;
            case 0xff: s.close(); break;
            case 0xfe: holder->reset(); break;
            case 0xfd: s.header_width = static_cast<int32_t>(p.size() % 6); break;
            default: break;
        }
    };
    v->connect("127.0.0.1", 1);
    if (x->on_connect) x->on_connect();

    size_t i = 1;
    while (i < size && v) {
        size_t n = std::min<size_t>(data[i], size - i - 1);
        ++i;
        // The socket object may be gone after the event; `x` lives with it.
        if (!v->hooked) break;
        x->inbox.insert(x->inbox.end(), data + i, data + i + n);
        i += n;
        x->on_data();
        if (v && v->pending.size() > FramedSocket::max_packet + 4 + 255) std::abort();  // buffering is bounded
    }
    return 0;
}
