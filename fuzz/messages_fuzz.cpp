// Arbitrary server messages through the dispatcher of a Main in a running
// online game, under every protocol version, with frames in between so the
// motion, prey and food passes run over whatever the messages left.
//
// Input: [u8 version selector][u8 flags] then chunks [u8 n][n bytes], each
// one message; n = 255 is followed by [u16 n] for a longer one, and n = 0
// runs a frame of 16 ms. Flags: bit 0 marks every snake in view (so the
// smoothing paths run), bit 1 lags the stream (etm, lag_mult), bit 2 starts
// without the player's snake.
#include <cmath>
#include <cstdlib>

#include "script_socket.hpp"

namespace {

void feed(Main& m, std::vector<uint8_t> b) { m.gotMessage(b.data(), b.size()); }

// A set-up message of the given version and the player's snake of 3 points.
void startGame(Main& m, int version, bool with_snake) {
    feed(m, {0, 0, 'a', 0, 64, 0, 1, 155, 1, 224, 0, 0, 48, 1, 169, 0, 50, 4, 176, 0, 33, 0, 28, 1, 174,
             static_cast<uint8_t>(version)});
    if (!with_snake) return;
    // [id 1][ang 0][dir][wang 0][sp 5.5][fam 0][skin 3][head 4000, 4000][no name]
    // [tail 3991.6, 4000][two steps of +10]
    feed(m, {0, 0, 's', 0, 1, 0, 0, 0, '0', 0, 0, 0, 0x15, 0x7c, 0, 0, 0, 3, 0, 0x4e, 0x20, 0, 0x4e, 0x20,
             0, 0, 0x4d, 0xf6, 0, 0x4e, 0x20, 147, 127, 147, 127});
}

void check(const Main& m) {
    if (m.foods_cm1 + 1 != static_cast<int32_t>(m.foods.size())) std::abort();
    if (m.preys_cm1 + 1 != static_cast<int32_t>(m.preys.size())) std::abort();
    for (const auto& s : m.snakes) {
        if (s->sct < 0 || static_cast<size_t>(s->sct) > s->pts.size()) std::abort();
    }
    for (const auto& [k, s] : m.os) {
        if (k != osKey(s->id)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static Game* g = new Game;
    Main& m = g->m;
    g->fp.log_lines.clear();
    m.resetGame();
    m.etm = 0;
    static const int versions[] = {2, 3, 4, 5, 6, 7, 8, 9};
    int version = versions[data[0] % 8];
    uint8_t flags = data[1];
    startGame(m, version, !(flags & 4));
    if (flags & 2) {
        m.etm = 85;
        m.lag_mult = 0.5;
    }

    size_t i = 2;
    while (i < size) {
        size_t n = data[i++];
        if (n == 255 && i + 2 <= size) {
            n = (size_t{data[i]} << 8) | data[i + 1];
            i += 2;
        }
        n = std::min(n, size - i);
        if (n == 0) {
            g->fp.now_ms += 16;
            m.oef();
            check(m);
            continue;
        }
        m.gotMessage(data + i, n);
        i += n;
        if (flags & 1) {
            for (auto& s : m.snakes) s->iiv = true;
        }
    }
    g->fp.now_ms += 16;
    m.oef();
    check(m);
    return 0;
}
