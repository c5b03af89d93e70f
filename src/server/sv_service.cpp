// The server as a service: /healthz, /readyz and /metrics on the HTTP port,
// and the graceful drain that SIGTERM or SIGINT starts.
//
// Health: the last tick ended under 2 s ago (a loop that stopped ticking is
// not healthy, whatever else it still answers). Readiness: every port
// listens and the database is open, and no drain has begun. A drain refuses
// new logins, lets the players in the arena play on, and stops the server
// once the arena is empty or its time is up; a second signal stops it at once.
#include <cstdio>

#include "build_settings.hpp"
#include "server/sv_net.hpp"

namespace sv {

namespace {

// Seconds of a tick-less loop after which the server is not healthy.
constexpr double kHealthyTickAgeS = 2;

std::string seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", s);
    return b;
}

}  // namespace

GameServer::Impl::Impl(ServerConfig c) : cfg(std::move(c)), world(cfg.world), metrics(build_settings::version) {}

void GameServer::Impl::note(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
                            const std::string& text) const {
    cfg.log_sink.write(level, event, fields, text);
}

Gauges GameServer::Impl::gauges() const {
    Gauges g;
    g.players = player_count;
    for (const auto& s : world.snakes) g.bots += !s->dead && s->player < 0;
    g.food = static_cast<int64_t>(world.food_count);
    g.prey = static_cast<int64_t>(world.preys.size());
    g.deaths_players = world.deaths_players;
    g.deaths_bots = world.deaths_bots;
    for (const auto& c : conns) {
        if (c->closed) continue;
        Link k = c->ws ? Link::websocket : c->ping() ? Link::ping : Link::game;
        ++g.links[static_cast<size_t>(k)];
    }
    for (const auto& h : https) g.links[static_cast<size_t>(Link::http)] += !h->closed;
    g.draining = draining;
    return g;
}

bool GameServer::Impl::serve(std::string_view path, HttpReply& out) {
    if (path == "/healthz") {
        double age = (now() - last_tick_end_ms) / 1000;
        bool ok = age < kHealthyTickAgeS;
        out.status = ok ? 200 : 503;
        out.body = std::string(ok ? "ok" : "stalled") + ": last tick ended " + seconds(age) + " s ago\n";
        return true;
    }
    if (path == "/readyz") {
        out.status = ready && !draining ? 200 : 503;
        out.body = draining ? "draining\n" : ready ? "ready\n" : "starting\n";
        return true;
    }
    if (path == "/metrics") {
        out.type = "text/plain; version=0.0.4; charset=utf-8";
        out.body = metrics.render(gauges());
        return true;
    }
    return false;
}

void GameServer::Impl::beginDrain(const char* why) {
    if (stopping) return;
    if (draining) {
        note(LogLevel::warn, "drain_cut", {{"cause", why}, {"players", player_count}},
             std::string(why) + " again: the drain ends now with " + std::to_string(player_count) + " players");
        halt();
        return;
    }
    draining = true;
    double secs = std::max(0.0, cfg.drain_seconds);
    note(LogLevel::info, "drain_start", {{"cause", why}, {"players", player_count}, {"seconds", secs}},
         std::string(why) + ": draining: not ready, new logins refused, " + std::to_string(player_count) +
             " players play on for up to " + seconds(secs) + " s");
    for (auto& f : on_drain) f();
    drain_end_ms = now() + secs * 1000;
    checkDrain(now());
}

void GameServer::Impl::checkDrain(double t) {
    if (!draining || stopping) return;
    if (player_count == 0) {
        note(LogLevel::info, "drain_end", {{"cause", "empty"}, {"players", 0}}, "drain: the arena is empty");
        halt();
    } else if (t >= drain_end_ms) {
        note(LogLevel::info, "drain_end", {{"cause", "deadline"}, {"players", player_count}},
             "drain: time is up with " + std::to_string(player_count) + " players in the arena");
        halt();
    }
}

void GameServer::drain() {
    asio::post(impl->io, [this] { impl->beginDrain("asked to drain"); });
}

bool GameServer::stopped() const { return impl->ended; }

void GameServer::holdTicks(bool hold) {
    asio::post(impl->io, [this, hold] { impl->ticks_held = hold; });
}

}  // namespace sv
