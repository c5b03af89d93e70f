// The metrics registry: prometheus-cpp's core families, filled from the
// server's own counts when scraped, and its text serializer.
#include "server/sv_metrics.hpp"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace sv {

namespace {

// A counter that follows one of our own counts: it is raised by what the
// count gained since the last scrape.
struct Follow {
    // Points into a family the registry owns and is set in Registry's constructor; to() must not
    // raise it before that.
    prometheus::Counter* c = nullptr;
    uint64_t pushed = 0;
    // With 10 pushed and now at 14 the counter is raised by 4. A Prometheus counter cannot fall,
    // so a lower count adds nothing and becomes the new base.
    void to(uint64_t now) {
        if (now > pushed) c->Increment(static_cast<double>(now - pushed));
        pushed = now;
    }
};

}  // namespace

// The names are label values, so renaming one starts a new time series. There is no default case,
// so that the compiler can warn of an enumerator left out; "other" answers a value outside the
// enum.
const char* refusalName(Refusal r) {
    switch (r) {
        case Refusal::per_address: return "per_address";
        case Refusal::pools_full: return "pools_full";
        case Refusal::flood: return "flood";
        case Refusal::bad_header: return "bad_header";
        case Refusal::untrusted_proxy: return "untrusted_proxy";
        case Refusal::bad_packet: return "bad_packet";
        case Refusal::draining: return "draining";
    }
    return "other";
}

const char* linkName(Link k) {
    switch (k) {
        case Link::game: return "game";
        case Link::ping: return "ping";
        case Link::http: return "http";
        case Link::websocket: return "websocket";
    }
    return "other";
}

// Kept behind a pointer so that the header needs no prometheus-cpp includes. r owns the families
// and the metrics in them; the raw pointers here are valid as long as it lives.
struct Metrics::Registry {
    prometheus::Registry r;
    prometheus::Gauge *players, *bots, *food, *prey, *draining;
    std::array<prometheus::Gauge*, kLinks> links{};
    std::array<Follow, kRefusals> refusals{};
    Follow bytes_in, bytes_out, logins, overruns, deaths_players, deaths_bots;
    prometheus::Histogram* tick;

    explicit Registry(const std::string& version) {
        auto gauge = [&](const char* name, const char* help) -> prometheus::Gauge& {
            return prometheus::BuildGauge().Name(name).Help(help).Register(r).Add({});
        };
        auto counter = [&](const char* name, const char* help) -> prometheus::Counter& {
            return prometheus::BuildCounter().Name(name).Help(help).Register(r).Add({});
        };
        prometheus::BuildGauge()
            .Name("kriddle_build_info")
            .Help("The server's version, as a label; always 1")
            .Register(r)
            .Add({{"version", version}})
            .Set(1);
        players = &gauge("kriddle_players", "Players logged in");
        bots = &gauge("kriddle_bots", "Bot snakes alive");
        food = &gauge("kriddle_food", "Food in the arena");
        prey = &gauge("kriddle_prey", "Prey in the arena");
        draining = &gauge("kriddle_draining", "1 while the server drains before it stops");
        auto& conns = prometheus::BuildGauge()
                          .Name("kriddle_connections")
                          .Help("Open connections by kind")
                          .Register(r);
        // The index is cast to the enum, so Link must run from 0 without gaps and kLinks must
        // match it. Adding every series now lets a kind show as 0 before its first connection.
        for (size_t i = 0; i < kLinks; ++i) links[i] = &conns.Add({{"kind", linkName(static_cast<Link>(i))}});
        auto& refused = prometheus::BuildCounter()
                            .Name("kriddle_connections_refused_total")
                            .Help("Connections turned away or cut before they could play, by reason")
                            .Register(r);
        // Same slot order as Metrics::refusals, which render pairs with these by index.
        for (size_t i = 0; i < kRefusals; ++i)
            refusals[i].c = &refused.Add({{"reason", refusalName(static_cast<Refusal>(i))}});
        bytes_in.c = &counter("kriddle_network_received_bytes_total", "Bytes read from every connection");
        bytes_out.c = &counter("kriddle_network_sent_bytes_total", "Bytes written to every connection");
        logins.c = &counter("kriddle_logins_total", "Players that logged in");
        overruns.c = &counter("kriddle_tick_overruns_total", "Ticks whose work took longer than the tick");
        auto& deaths = prometheus::BuildCounter()
                           .Name("kriddle_deaths_total")
                           .Help("Snakes that died in play, by whose they were")
                           .Register(r);
        deaths_players.c = &deaths.Add({{"snake", "player"}});
        deaths_bots.c = &deaths.Add({{"snake", "bot"}});
        // Upper bounds in seconds, in rising order as the library needs, which adds +Inf itself: a
        // tick of 0.012 s falls in the 0.02 bucket.
        tick = &prometheus::BuildHistogram()
                    .Name("kriddle_tick_duration_seconds")
                    .Help("Time the tick's work took: simulation, messages, hand-off to the sockets")
                    .Register(r)
                    .Add({}, prometheus::Histogram::BucketBoundaries{0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                                                     0.03, 0.04, 0.06, 0.1, 0.25, 1});
    }
};

Metrics::Metrics(const std::string& version) : reg(std::make_unique<Registry>(version)) {}
// Defined here, where Registry is complete, because unique_ptr must be able to delete it.
Metrics::~Metrics() = default;

// Each duration goes into the histogram at once, since single samples cannot be rebuilt at scrape
// time; an overrun just adds 1 to a plain count that render passes on.
void Metrics::tickEnded(double seconds, bool overran) {
    reg->tick->Observe(seconds);
    overruns += overran;
}

// Gauges are overwritten, counters raised by their gain since the last call; Collect comes last,
// or the text would show the previous scrape's values. It must run on the thread that does the
// counting, as the counts have no lock.
std::string Metrics::render(const Gauges& g) {
    Registry& m = *reg;
    m.players->Set(static_cast<double>(g.players));
    m.bots->Set(static_cast<double>(g.bots));
    m.food->Set(static_cast<double>(g.food));
    m.prey->Set(static_cast<double>(g.prey));
    m.draining->Set(g.draining ? 1 : 0);
    for (size_t i = 0; i < kLinks; ++i) m.links[i]->Set(static_cast<double>(g.links[i]));
    for (size_t i = 0; i < kRefusals; ++i) m.refusals[i].to(refusals[i]);
    m.bytes_in.to(bytes_in);
    m.bytes_out.to(bytes_out);
    m.logins.to(logins);
    m.overruns.to(overruns);
    // The deaths are counted outside Metrics and come in as running totals, not as gains; Follow
    // takes the difference.
    m.deaths_players.to(g.deaths_players);
    m.deaths_bots.to(g.deaths_bots);
    return prometheus::TextSerializer().Serialize(m.r.Collect());
}

}  // namespace sv
