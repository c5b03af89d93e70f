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
        m.directory_shift = data[1] - 128;
        m.gotIPfile(text);
        if (!m.sos.empty()) {
            for (size_t n = 0; n < m.clus.size(); ++n) {
                if (m.clus[n] && n % 3 == 0) m.clus[n]->ptms = {static_cast<double>(n), 3.5};
            }
            for (size_t k = 0; k < m.sos.size(); k += 2) m.sos[k]->tainted = true;
            if (!m.chooseServer()) __builtin_trap();
        }
    } else {
        m.flt_a.clear();
        m.flt_g.clear();
        m.flt_w.clear();
        size_t cut = text.find('\0');
        m.gotFilters(text.substr(0, cut));
        m.gdnm(cut == std::string::npos ? text : text.substr(cut + 1));
    }
    if (!m.validateWorld().empty()) std::abort();
    // What the input made goes with it, so that an input frees what it
    // allocated (the fuzzer's leak check runs only where the two differ).
    for (auto& c : m.clus) c.reset();
    m.sos.clear();
    m.bso.reset();
    m.flt_a.clear();
    m.flt_g.clear();
    m.flt_w.clear();
    g->fp.log_lines.clear();
    return 0;
}
