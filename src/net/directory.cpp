// The server directory, the clusters' ping probes, the choice of a server
// and the game connection's start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "net/net.hpp"
#include "core/clock.hpp"
#include "world/world.hpp"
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

void Net::loadDirectory() {
    if (content_host.empty()) {
        platform.log("no content host: server directory not loaded");
        return;
    }
    // One download at a time; a reply to an older one (given up on) is dropped.
    int32_t n = ++directory_try;
    directory_loading = true;
    directory_start_time = platform.now();
    directory_retry_time = -1;
    std::weak_ptr<char> alive = life;
    platform.httpGet("http://" + content_host + "/i33628.txt", [this, alive, n](const HttpReply& r) {
        if (alive.expired() || n != directory_try || !directory_loading) return;
        directory_loading = false;
        if (!r.ok) {
            logDownloadFailure("i33628.txt", r);
            directoryFailed(r.status ? "status " + std::to_string(r.status) : std::string("no reply"));
            return;
        }
        readDirectory(r.body);
        if (servers.empty()) {
            directoryFailed("no usable server in it");
            return;
        }
        directory_failures = 0;
    });
}

void Net::directoryFailed(const std::string& why) {
    directory_loading = false;
    ++directory_try;  // a late reply of this download is not taken
    double wait = kDirectoryRetryFirstMs;
    for (int32_t i = 0; i < directory_failures && wait < kDirectoryRetryMaxMs; ++i) wait *= 2;
    wait = std::min(wait, kDirectoryRetryMaxMs);
    ++directory_failures;
    directory_retry_time = platform.now() + wait;
    platform.log("server list unavailable (" + why + "); retrying in " + num(wait / 1000) + " s");
}

void Net::directoryFrame() {
    if (directory_loading && clock.frame_time - directory_start_time > kDirectoryTimeoutMs) directoryFailed("no answer in 10 s");
    if (!directory_loading && directory_retry_time != -1 && clock.frame_time >= directory_retry_time && servers.empty()) loadDirectory();
}

// The directory is one flag character, then letters: each letter, shifted
// back by a running shift, is a value 0..25; two values make one byte (high
// half first), and 11 bytes make one server:
// [u8 ip0][u8 ip1][u8 ip2][u8 ip3][u24 port - 10][u24 activity][u8 cluster]
void Net::readDirectory(const std::string& text) {
    if (text.empty()) return;
    for (auto& s : servers) s->cluster = nullptr;  // current_server may outlive its cluster record
    for (auto& c : clusters) {
        if (c && c->probe) {
            auto ps = std::move(c->probe);  // no cluster owns it any more: its events do nothing
            ps->close();
        }
        c.reset();
    }
    servers.clear();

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
        s->address = std::to_string(rec[0]) + "." + std::to_string(rec[1]) + "." + std::to_string(rec[2]) + "." +
                std::to_string(rec[3]);
        s->port = ((rec[4] << 16) | (rec[5] << 8) | rec[6]) + 10;
        s->activity = (rec[7] << 16) | (rec[8] << 8) | rec[9];
        s->weight = s->activity + 5;
        s->cluster_number = rec[10];
        auto& c = clusters[static_cast<size_t>(s->cluster_number)];
        if (!c) c = std::make_unique<Cluster>();
        s->cluster = c.get();
        c->weight_sum += s->weight;
        c->servers.push_back(s.get());
        servers.push_back(std::move(s));
    }
    if (skipped) platform.log("server directory: " + std::to_string(skipped) + " bad records skipped");

    for (auto& c : clusters) {
        if (!c) continue;
        for (Server* s : c->servers) {
            if (std::find(c->addresses.begin(), c->addresses.end(), s->address) == c->addresses.end()) c->addresses.push_back(s->address);
        }
    }
    for (size_t n = 0; n < clusters.size(); ++n) {
        auto& c = clusters[n];
        if (!c || c->addresses.empty()) continue;
        auto k = static_cast<size_t>(platform.random() * static_cast<double>(c->addresses.size()));
        startPing(static_cast<int32_t>(n), c->addresses[std::min(k, c->addresses.size() - 1)]);
    }
}

// One probe per cluster: a ping byte 112 answered by 112, three times.
void Net::startPing(int32_t clu, const std::string& ip) {
    auto& c = clusters[static_cast<size_t>(clu)];
    auto p = std::make_shared<FramedSocket>(platform);
    FramedSocket* raw = p.get();
    c->probe = p;
    auto owner = [this, clu, raw]() -> Cluster* {
        auto& o = clusters[static_cast<size_t>(clu)];
        return o && o->probe.get() == raw ? o.get() : nullptr;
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
        o->ping_sent_time = platform.now();
        raw->sendBytes(ping);
    };
    p->receive = [this, raw, owner](std::vector<uint8_t>& b) {
        wire::Reader r(b);
        protocol::Probe pong;
        pong.read(r, 0);
        if (!pong.ok) return;
        Cluster* o = owner();
        if (!o) return;
        double t = platform.now();
        o->ping_times.push_back(t - o->ping_sent_time);
        if (o->ping_times.size() < 3) {
            o->ping_sent_time = t;
            raw->sendBytes(ping);
            return;
        }
        if (waiting_for_servers && servers_ready_time == -1) servers_ready_time = t + 1300;
        auto keep = std::move(o->probe);
        raw->close();
    };
    p->connect(ip, ping_port);
}

Server* Net::chooseServer() {
    if (servers.empty()) return nullptr;
    for (auto& s : servers) s->ping_score = 9999999;

    // The best cluster: the lowest mean ping with the best time counted twice.
    Cluster* best = nullptr;
    double best_v = 99999999;
    for (int n = 255; n >= 0; --n) {
        Cluster* c = clusters[static_cast<size_t>(n)].get();
        if (!c || c->ping_times.empty()) continue;
        double sum = 0, lo = c->ping_times[0];
        for (double t : c->ping_times) {
            sum += t;
            lo = std::min(lo, t);
        }
        double score = (sum + lo) / static_cast<double>(c->ping_times.size() + 1);
        for (Server* s : c->servers) s->ping_score = score;
        platform.log("cluster " + std::to_string(n) + " ping time: " + num(score));
        if (score < best_v) {
            best_v = score;
            best = c;
        }
    }

    // A weighted random server of it; a tainted pick passes to the nearest
    // untainted one before it.
    if (best && !best->servers.empty() && best->weight_sum > 0) {
        for (int t = 0; t < 50; ++t) {
            double start = 0;
            for (Server* s : best->servers) {
                s->choice_start = start;
                start += static_cast<double>(s->weight) / static_cast<double>(best->weight_sum);
            }
            double v = platform.random();
            Server* pick = best->servers[0];
            for (Server* s : best->servers) {
                if (!s->tainted && s->choice_start < v) pick = s;
            }
            if (!pick->tainted) return pick;
        }
    }

    // Fallback: a random server, bettered by any untainted busy one with a
    // ping score no worse, the earliest in port order.
    std::stable_sort(servers.begin(), servers.end(), [](const auto& a, const auto& b) { return a->port < b->port; });
    auto k = static_cast<size_t>(platform.random() * static_cast<double>(servers.size()));
    Server* pick = servers[std::min(k, servers.size() - 1)].get();
    for (size_t i = servers.size(); i-- > 0;) {
        Server* s = servers[i].get();
        if (!s->tainted && s->activity > 20 && s->ping_score <= pick->ping_score) pick = s;
    }
    return pick;
}

void Net::connect() {
    if (servers.empty()) {
        if (!waiting_for_servers) {
            waiting_for_servers = true;
            servers_ready_time = -1;
        }
        return;
    }
    waiting_for_servers = false;
    servers_ready_time = -1;

    events.clear_game();  // empties the world and closes game_socket

    connecting = true;
    connect_start_time = platform.now();
    if (game_socket) {
        auto old = std::move(game_socket);  // its late events no longer match game_socket
        old->close();
    }
    game_socket = std::make_shared<FramedSocket>(platform);
    FramedSocket* raw = game_socket.get();
    game_socket->onConnect = [this, raw] {
        if (raw != game_socket.get()) return;
        loginMessage(events.nickname(), outgoing);  // the nickname field's text
        game_socket->sendBytes(outgoing);
        events.opened();
    };
    game_socket->onClose = [this, raw] {
        if (raw != game_socket.get() || !connected) return;
        connectionLost(raw->close_reason.empty() ? std::string("server closed the connection") : raw->close_reason);
    };
    game_socket->onError = [this, raw](const std::string& e) {
        platform.log("what? " + e);
        if (raw == game_socket.get() && raw->close_reason.empty()) raw->close_reason = "network error: " + e;
    };
    game_socket->more = [this] { return message_ms < kMessageBudgetMs && message_bytes < kMessageBudgetBytes; };
    game_socket->receive = [this, raw](std::vector<uint8_t>& b) {
        if (raw != game_socket.get()) return;
        double t0 = platform.now();
        message_bytes += b.size() + kMessageOverhead;
        handleMessage(b.data(), b.size());
        message_ms += platform.now() - t0;
    };

    Server* s = chooseServer();
    for (auto& p : servers) {
        if (p.get() == s) current_server = p;
    }
    platform.log("connection to " + current_server->address + " on port " + std::to_string(current_server->port) + " (cluster " +
              std::to_string(current_server->cluster_number) + ")");
    game_socket->connect(current_server->address, current_server->port);
}

void Net::connectWhenReady() {
    if (waiting_for_servers && clock.frame_time > servers_ready_time && !connecting && !connected) connect();
}

void Net::connectTimeout() {
    if (connecting && clock.frame_time - connect_start_time > 2700) {
        if (current_server) current_server->tainted = true;
        retry_note_until = clock.frame_time + 1500;  // "Server not answering, trying another…" for a moment
        connect();
    }
}

void Net::pumpMessages() {
    message_ms = 0;
    message_bytes = 0;
    if (game_socket) game_socket->pump();
}

void Net::dropSilentServer() {
    if (!connected || !game_socket) return;
    double t = platform.now();
    if (silence_socket.lock() != game_socket) {
        silence_socket = game_socket;  // a socket seen for the first time counts from now
        silence_start = t;
    }
    if (game_socket->backlog() > 0 || t - std::max(game_socket->receive_time, silence_start) <= kSilentServerMs) return;
    platform.log("server silent for 5 s; closing the connection");
    connectionLost("server stopped answering");
}

void Net::connectionLost(const std::string& why) {
    // What the login screen says, and the length the player had.
    lost_reason = why;
    lost_length = world.snake ? world.displayedLength(*world.snake) : -1;
    events.connection_lost(why);  // the final score, kept as the best when it is
    platform.log("connection lost: " + why);
    connected = false;
    events.clear_game();  // closes game_socket; the lag governor lets go
}

bool Net::cancelConnect() {
    if (!waiting_for_servers && !connecting && !(game_socket && !connected)) return false;
    platform.log("connection attempt cancelled");
    waiting_for_servers = false;
    servers_ready_time = -1;
    connecting = false;
    retry_note_until = -1;
    // The probes and a download under way are dropped too.
    for (auto& c : clusters) {
        if (c && c->probe) {
            auto ps = std::move(c->probe);
            ps->close();
        }
    }
    if (directory_loading) {
        directory_loading = false;
        ++directory_try;
    }
    events.clear_game();  // closes game_socket
    return true;
}
