// The server directory, the clusters' ping probes, the choice of a server
// and the game connection's start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/main.hpp"
#include "protocol/client_msgs.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

namespace {

constexpr int rec_len = 11;  // bytes per server record

// A number as the debug log shows it: 40, 37.5; the fewest digits that
// read back as the same value.
std::string num(double v) {
    char buf[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

}  // namespace

void Main::loadIPfile() {
    if (content_host.empty()) {
        plat->log("no content host: server directory not loaded");
        return;
    }
    // One download at a time; a reply to an older one (given up on) is dropped.
    int32_t n = ++dir_try;
    dir_loading = true;
    dir_start_mtm = plat->now();
    dir_retry_mtm = -1;
    std::weak_ptr<char> life = net_life;
    plat->httpGet("http://" + content_host + "/i33628.txt", [this, life, n](const HttpReply& r) {
        if (life.expired() || n != dir_try || !dir_loading) return;
        dir_loading = false;
        if (!r.ok) {
            ipe("i33628.txt", r);
            directoryFailed(r.status ? "status " + std::to_string(r.status) : std::string("no reply"));
            return;
        }
        gotIPfile(r.body);
        if (sos.empty()) {
            directoryFailed("no usable server in it");
            return;
        }
        dir_failures = 0;
    });
}

void Main::directoryFailed(const std::string& why) {
    dir_loading = false;
    ++dir_try;  // a late reply of this download is not taken
    double wait = kDirRetryFirstMs;
    for (int32_t i = 0; i < dir_failures && wait < kDirRetryMaxMs; ++i) wait *= 2;
    wait = std::min(wait, kDirRetryMaxMs);
    ++dir_failures;
    dir_retry_mtm = plat->now() + wait;
    plat->log("server list unavailable (" + why + "); retrying in " + num(wait / 1000) + " s");
}

void Main::directoryFrame() {
    if (dir_loading && clock.frame_time - dir_start_mtm > kDirTimeoutMs) directoryFailed("no answer in 10 s");
    if (!dir_loading && dir_retry_mtm != -1 && clock.frame_time >= dir_retry_mtm && sos.empty()) loadIPfile();
}

// The directory is one flag character, then letters: each letter, shifted
// back by a running shift, is a value 0..25; two values make one byte (high
// half first), and 11 bytes make one server:
// [u8 ip0][u8 ip1][u8 ip2][u8 ip3][u24 port - 10][u24 activity][u8 cluster]
void Main::gotIPfile(const std::string& text) {
    if (text.empty()) return;
    for (auto& s : sos) s->cluo = nullptr;  // bso may outlive its cluster record
    for (auto& c : clus) {
        if (c && c->ps) {
            auto ps = std::move(c->ps);  // no cluster owns it any more: its events do nothing
            ps->close();
        }
        c.reset();
    }
    sos.clear();

    int32_t inc = ((directory_shift % 26) + 26) % 26;
    int32_t shift = 0;
    int32_t hi = -1;  // the high half waiting for its low half
    int32_t rec[rec_len];
    int ri = 0;
    bool bad = false;  // a half outside 0..15 spoils its record
    size_t skipped = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        int32_t v = (static_cast<unsigned char>(text[i]) - 97 - shift) % 26;
        if (v < 0) v += 26;
        shift = (shift + inc) % 26;
        if (v > 15) bad = true;
        if (hi < 0) {
            hi = v;
            continue;
        }
        rec[ri++] = hi * 16 + v;
        hi = -1;
        if (ri < rec_len) continue;
        ri = 0;
        if (bad) {
            bad = false;
            ++skipped;
            continue;
        }
        auto s = std::make_shared<Server>();
        s->ip = std::to_string(rec[0]) + "." + std::to_string(rec[1]) + "." + std::to_string(rec[2]) + "." +
                std::to_string(rec[3]);
        s->po = ((rec[4] << 16) | (rec[5] << 8) | rec[6]) + 10;
        s->ac = (rec[7] << 16) | (rec[8] << 8) | rec[9];
        s->wg = s->ac + 5;
        s->clu = rec[10];
        auto& c = clus[static_cast<size_t>(s->clu)];
        if (!c) c = std::make_unique<Cluster>();
        s->cluo = c.get();
        c->swg += s->wg;
        c->sos.push_back(s.get());
        sos.push_back(std::move(s));
    }
    if (skipped) plat->log("server directory: " + std::to_string(skipped) + " bad records skipped");

    for (auto& c : clus) {
        if (!c) continue;
        for (Server* s : c->sos) {
            if (std::find(c->sis.begin(), c->sis.end(), s->ip) == c->sis.end()) c->sis.push_back(s->ip);
        }
    }
    for (size_t n = 0; n < clus.size(); ++n) {
        auto& c = clus[n];
        if (!c || c->sis.empty()) continue;
        auto k = static_cast<size_t>(plat->random() * static_cast<double>(c->sis.size()));
        startPing(static_cast<int32_t>(n), c->sis[std::min(k, c->sis.size() - 1)]);
    }
}

// One probe per cluster: a ping byte 112 answered by 112, three times.
void Main::startPing(int32_t clu, const std::string& ip) {
    auto& c = clus[static_cast<size_t>(clu)];
    auto p = std::make_shared<VelmSocket>(*plat);
    VelmSocket* raw = p.get();
    c->ps = p;
    auto owner = [this, clu, raw]() -> Cluster* {
        auto& o = clus[static_cast<size_t>(clu)];
        return o && o->ps.get() == raw ? o.get() : nullptr;
    };
    static const std::vector<uint8_t> ping = [] {
        std::vector<uint8_t> b;
        wire::Writer w(b);
        protocol::Probe().write(w, 0);
        return b;
    }();
    p->onConnect = [this, raw, owner] {
        Cluster* o = owner();
        if (!o) {
            raw->close();
            return;
        }
        o->stm = plat->now();
        raw->sendBytes(ping);
    };
    p->receive = [this, raw, owner](std::vector<uint8_t>& b) {
        wire::Reader r(b);
        protocol::Probe pong;
        pong.read(r, 0);
        if (!pong.ok) return;
        Cluster* o = owner();
        if (!o) return;
        double t = plat->now();
        o->ptms.push_back(t - o->stm);
        if (o->ptms.size() < 3) {
            o->stm = t;
            raw->sendBytes(ping);
            return;
        }
        if (waiting_for_sos && sos_ready_after_mtm == -1) sos_ready_after_mtm = t + 1300;
        auto keep = std::move(o->ps);
        raw->close();
    };
    p->connect(ip, ping_port);
}

Server* Main::chooseServer() {
    if (sos.empty()) return nullptr;
    for (auto& s : sos) s->ptm = 9999999;

    // The best cluster: the lowest mean ping with the best time counted twice.
    Cluster* best = nullptr;
    double best_v = 99999999;
    for (int n = 255; n >= 0; --n) {
        Cluster* c = clus[static_cast<size_t>(n)].get();
        if (!c || c->ptms.empty()) continue;
        double sum = 0, lo = c->ptms[0];
        for (double t : c->ptms) {
            sum += t;
            lo = std::min(lo, t);
        }
        double score = (sum + lo) / static_cast<double>(c->ptms.size() + 1);
        for (Server* s : c->sos) s->ptm = score;
        plat->log("cluster " + std::to_string(n) + " ping time: " + num(score));
        if (score < best_v) {
            best_v = score;
            best = c;
        }
    }

    // A weighted random server of it; a tainted pick passes to the nearest
    // untainted one before it.
    if (best && !best->sos.empty() && best->swg > 0) {
        for (int t = 0; t < 50; ++t) {
            double start = 0;
            for (Server* s : best->sos) {
                s->ptv = start;
                start += static_cast<double>(s->wg) / static_cast<double>(best->swg);
            }
            double v = plat->random();
            Server* pick = best->sos[0];
            for (Server* s : best->sos) {
                if (!s->tainted && s->ptv < v) pick = s;
            }
            if (!pick->tainted) return pick;
        }
    }

    // Fallback: a random server, bettered by any untainted busy one with a
    // ping score no worse, the earliest in port order.
    std::stable_sort(sos.begin(), sos.end(), [](const auto& a, const auto& b) { return a->po < b->po; });
    auto k = static_cast<size_t>(plat->random() * static_cast<double>(sos.size()));
    Server* pick = sos[std::min(k, sos.size() - 1)].get();
    for (size_t i = sos.size(); i-- > 0;) {
        Server* s = sos[i].get();
        if (!s->tainted && s->ac > 20 && s->ptm <= pick->ptm) pick = s;
    }
    return pick;
}

void Main::connect() {
    if (sos.empty()) {
        if (!waiting_for_sos) {
            waiting_for_sos = true;
            sos_ready_after_mtm = -1;
        }
        return;
    }
    waiting_for_sos = false;
    sos_ready_after_mtm = -1;

    resetGame();  // empties the world and closes ws

    connecting = true;
    start_connect_mtm = plat->now();
    if (ws) {
        auto old = std::move(ws);  // its late events no longer match ws
        old->close();
    }
    ws = std::make_shared<VelmSocket>(*plat);
    VelmSocket* raw = ws.get();
    ws->onConnect = [this, raw] {
        if (raw != ws.get()) return;
        loginMessage(nick_tf ? nick_tf->text : std::string(), msg_out);  // the nickname field's text
        ws->sendBytes(msg_out);
        showGame();
    };
    ws->onClose = [this, raw] {
        if (raw != ws.get() || !connected) return;
        connectionLost(raw->close_reason.empty() ? std::string("server closed the connection") : raw->close_reason);
    };
    ws->onError = [this, raw](const std::string& e) {
        plat->log("what? " + e);
        if (raw == ws.get() && raw->close_reason.empty()) raw->close_reason = "network error: " + e;
    };
    ws->more = [this] { return msg_ms < kMsgBudgetMs && msg_bytes < kMsgBudgetBytes; };
    ws->receive = [this, raw](std::vector<uint8_t>& b) {
        if (raw != ws.get()) return;
        double t0 = plat->now();
        msg_bytes += b.size() + kMsgOverhead;
        gotMessage(b.data(), b.size());
        msg_ms += plat->now() - t0;
    };

    Server* s = chooseServer();
    for (auto& p : sos) {
        if (p.get() == s) bso = p;
    }
    plat->log("connection to " + bso->ip + " on port " + std::to_string(bso->po) + " (cluster " +
              std::to_string(bso->clu) + ")");
    ws->connect(bso->ip, bso->po);
}

void Main::connectWait() {
    if (waiting_for_sos && clock.frame_time > sos_ready_after_mtm && !connecting && !connected) connect();
}

void Main::connectTimeout() {
    if (connecting && clock.frame_time - start_connect_mtm > 2700) {
        if (bso) bso->tainted = true;
        retry_note_mtm = clock.frame_time + 1500;  // "Server not answering, trying another…" for a moment
        connect();
    }
}

void Main::pumpMessages() {
    msg_ms = 0;
    msg_bytes = 0;
    if (ws) ws->pump();
}

void Main::silentServer() {
    if (!connected || !ws) return;
    double t = plat->now();
    if (silence_ws.lock() != ws) {
        silence_ws = ws;  // a socket seen for the first time counts from now
        silence_mtm = t;
    }
    if (ws->backlog() > 0 || t - std::max(ws->rx_mtm, silence_mtm) <= kSilentServerMs) return;
    plat->log("server silent for 5 s; closing the connection");
    connectionLost("server stopped answering");
}

void Main::connectionLost(const std::string& why) {
    // What the login screen says, and the length the player had.
    lost_reason = why;
    lost_len = snake ? displayedLength(*snake) : -1;
    if (lost_len >= 0) {
        final_score = lost_len;
        keepBestScore(lost_len, true);
    }
    plat->log("connection lost: " + why);
    connected = false;
    resetGame();  // closes ws; the lag governor lets go
}

void Main::cancelConnect() {
    if (!waiting_for_sos && !connecting && !(ws && !connected)) return;
    plat->log("connection attempt cancelled");
    waiting_for_sos = false;
    sos_ready_after_mtm = -1;
    connecting = false;
    retry_note_mtm = -1;
    // The probes and a download under way are dropped too.
    for (auto& c : clus) {
        if (c && c->ps) {
            auto ps = std::move(c->ps);
            ps->close();
        }
    }
    if (dir_loading) {
        dir_loading = false;
        ++dir_try;
    }
    resetGame();  // closes ws
    render.spinner_image.visible = false;
    jcfr = 0;
    render.login_layer.visible = true;
    render.login_layer.alpha = 1;
    render.login_layer.setScale(1);
    restoreLoginControls();
    // Back exactly as it was before the tap: the way back from a death fades
    // the field and the buttons in, but here nothing fades.
    showInput(nick_input_mc, true, 1);
    fadeInput(nick_input_mc, 1, 1);
    loginButtonsAlpha(1);
}
