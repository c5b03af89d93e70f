// Any bytes through the server directory decoder (and a server choice over
// what it made) and through the word filter's list parser and test.
//
// Input: [u8 mode][u8 shift] then the text. Mode even: a directory, decoded
// with that shift increment, then a choice over it with random ping times.
// Mode odd: the text up to the first 0 byte is a filter file, the rest is
// tested against it.
#include <cstdlib>
#include <cstring>

#include "script_socket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static Game* g = new Game;
    Main& m = g->m;
    g->fp.log_lines.clear();
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[0] % 2 == 0) {
        m.net.directory_shift = data[1] - 128;
        m.net.readDirectory(text);
        if (!m.net.servers.empty()) {
            for (size_t n = 0; n < m.net.clusters.size(); ++n) {
                if (m.net.clusters[n] && n % 3 == 0) m.net.clusters[n]->ping_times = {static_cast<double>(n), 3.5};
            }
            for (size_t k = 0; k < m.net.servers.size(); k += 2) m.net.servers[k]->tainted = true;
            if (!m.net.chooseServer()) __builtin_trap();
        }
    } else {
        m.net.filter_anywhere.clear();
        m.net.filter_joined.clear();
        m.net.filter_words.clear();
        size_t cut = text.find('\0');
        m.net.readFilters(text.substr(0, cut));
        m.net.nameAllowed(cut == std::string::npos ? text : text.substr(cut + 1));
    }
    if (!m.validateWorld().empty()) std::abort();
    // What the input made goes with it, so that an input frees what it
    // allocated (the fuzzer's leak check runs only where the two differ).
    for (auto& c : m.net.clusters) c.reset();
    m.net.servers.clear();
    m.net.current_server.reset();
    m.net.filter_anywhere.clear();
    m.net.filter_joined.clear();
    m.net.filter_words.clear();
    g->fp.log_lines.clear();
    return 0;
}
