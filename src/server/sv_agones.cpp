// The Agones SDK's REST calls: queued by the loop, made by one worker thread
// with cpp-httplib, answered back on the loop.
#include "server/sv_agones.hpp"

#include <httplib.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/sv_content.hpp"

namespace sv {

namespace {

// The directory's entry parser does the checking: ":10" is glued on because 10 is the lowest port
// it takes. A host name or an IPv6 address fails.
bool dottedIpv4(const std::string& ip) {
    DirEntry e;
    return parseDirEntry(ip + ":10", e);
}

}  // namespace

// ip and port are written once both are found, so on false the caller's values stay as they were.
bool agonesAddress(const std::string& gameserver_json, const std::string& port_name, std::string& ip, int32_t& port) {
    auto j = nlohmann::json::parse(gameserver_json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    auto st = j.find("status");
    if (st == j.end() || !st->is_object()) return false;
    std::string addr;
    if (auto a = st->find("address"); a != st->end() && a->is_string() && dottedIpv4(a->get<std::string>()))
        addr = a->get<std::string>();
    if (auto all = st->find("addresses"); addr.empty() && all != st->end() && all->is_array()) {
        for (const auto& a : *all) {  // the node's addresses, external ones first
            if (!a.is_object() || !a.contains("address") || !a["address"].is_string()) continue;
            std::string v = a["address"].get<std::string>();
            bool external = a.contains("type") && a["type"] == "ExternalIP";
            // The first IPv4 address is kept until an ExternalIP replaces it, so an internal one
            // followed by an external one gives the external one. Of several external ones the
            // last wins.
            if (dottedIpv4(v) && (addr.empty() || external)) addr = v;
        }
    }
    int32_t p = 0;
    if (auto ports = st->find("ports"); ports != st->end() && ports->is_array()) {
        for (const auto& e : *ports) {
            if (e.is_object() && e.contains("name") && e["name"] == port_name && e.contains("port") &&
                e["port"].is_number_integer()) {
                long long v = e["port"].get<long long>();
                // A port outside 1..65535 leaves p alone; p still 0 after the loop means none was
                // found.
                if (v >= 1 && v <= 65535) p = static_cast<int32_t>(v);
            }
        }
    }
    if (addr.empty() || p == 0) return false;
    ip = addr;
    port = p;
    return true;
}

// ---- the worker ---------------------------------------------------------------

namespace {

// Matters to enqueue() alone: health and counter calls merge with one already waiting, shutdown
// ignores the queue's limit, other does neither.
enum class CallKind { other, health, counter, shutdown };

struct Call {
    CallKind kind = CallKind::other;
    std::string method, path, body;
    std::function<void(bool ok, const std::string& body)> done;  // on the loop
};

}  // namespace

// Two threads share this: queue, busy and quit need mu, the failure fields are atomic, and the
// fields under "The loop's side" have no lock, so the worker must not touch them.
struct Agones::Impl {
    asio::io_context& io;
    AgonesOptions o;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Call> queue;  // guarded by mu
    bool busy = false;       // a call is being made (mu)
    bool quit = false;       // (mu)
    std::atomic<uint64_t> failed{0};
    std::atomic<bool> failing{false};  // the last call failed: log only the first of a run
    std::thread worker;

    // The loop's side.
    bool started = false, ended = false, allocated = false;
    int32_t capacity = 0, counted = -1;
    // So far back that the first tick() after listening() sends a ping, whatever its clock reads.
    double last_health_ms = -1e18;

    Impl(asio::io_context& i, AgonesOptions opts) : io(i), o(std::move(opts)) {
        // Started in the body, not the initialiser list: run() may begin at once, and the members
        // declared after worker must exist by then.
        worker = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard<std::mutex> l(mu);
            queue.clear();  // what shutdown() left waiting is given up
            quit = true;
        }
        cv.notify_all();
        // Waits for a call in flight to finish; the queue was emptied above, so the worker takes
        // no further one.
        if (worker.joinable()) worker.join();
    }

    // The worker calls this when a request fails, so o.log has to cope with running outside the
    // loop's thread.
    void log(const std::string& s) const {
        if (o.log) o.log("Agones SDK: " + s);
    }

    void enqueue(Call c) {
        {
            std::lock_guard<std::mutex> l(mu);
            if (quit) return;
            // A health ping or a counter already waiting stands for this one too.
            for (Call& q : queue) {
                if (c.kind == CallKind::health && q.kind == CallKind::health) return;
                if (c.kind == CallKind::counter && q.kind == CallKind::counter) {
                    // The waiting call keeps its place and takes the newer body: counts 3 and then
                    // 5 go out as one PATCH with 5. A call the worker has already taken is no
                    // longer in the queue and is not changed.
                    q.body = std::move(c.body);
                    return;
                }
            }
            // With the default of 64, a 65th waiting call is counted as failed without being sent.
            // Shutdown still gets in, so a hanging SDK can't keep it out.
            if (queue.size() >= o.max_queued && c.kind != CallKind::shutdown) {
                failed++;
                return;
            }
            queue.push_back(std::move(c));
        }
        cv.notify_all();
    }

    void post(CallKind kind, const std::string& path, std::string body = "{}") {
        enqueue(Call{kind, "POST", path, std::move(body), {}});
    }

    void run() {
        httplib::Client cli("127.0.0.1", o.port);
        cli.set_connection_timeout(std::chrono::seconds(1));
        cli.set_read_timeout(std::chrono::seconds(1));
        cli.set_write_timeout(std::chrono::seconds(1));
        cli.set_keep_alive(true);
        for (;;) {
            Call c;
            {
                std::unique_lock<std::mutex> l(mu);
                cv.wait(l, [&] { return quit || !queue.empty(); });
                // The wait also wakes for quit, but the worker leaves only when the queue is empty
                // too.
                if (queue.empty()) return;  // quit, nothing left
                c = std::move(queue.front());
                queue.pop_front();
                // Set under the same lock as the pop, so shutdown() can't see an empty queue and
                // take the call in hand for finished.
                busy = true;
            }
            httplib::Result r = c.method == "GET"     ? cli.Get(c.path)
                                : c.method == "PATCH" ? cli.Patch(c.path, c.body, "application/json")
                                                      : cli.Post(c.path, c.body, "application/json");
            bool ok = r && r->status >= 200 && r->status < 300;
            if (!ok) {
                failed++;
                // exchange() gives the previous value, so the first failure of a run is logged and
                // the rest are silent until a success clears the flag.
                if (!failing.exchange(true))
                    log(c.method + " " + c.path + ": " +
                        (r ? "status " + std::to_string(r->status) : std::string("no answer")));
            } else {
                failing = false;
            }
            if (c.done) {
                std::string body = r ? r->body : std::string();
                // The handler owns done and body and does not hold this, so it can still run after
                // Impl is gone.
                asio::post(io, [done = std::move(c.done), ok, body = std::move(body)] { done(ok, body); });
            }
            {
                std::lock_guard<std::mutex> l(mu);
                busy = false;
            }
            cv.notify_all();
        }
    }

    // Both numbers travel as JSON strings: 3 players of 50 give count "3" and capacity "50".
    // counted is what tick() compares with, so an unchanged number sends nothing.
    void counter(int32_t players) {
        nlohmann::json b = {{"count", std::to_string(players)}, {"capacity", std::to_string(capacity)}};
        enqueue(Call{CallKind::counter, "PATCH", "/v1beta1/counters/players", b.dump(), {}});
        counted = players;
    }
};

Agones::Agones(asio::io_context& io, AgonesOptions o) : impl(std::make_unique<Impl>(io, std::move(o))) {}
// Defined here because Impl is incomplete in the header; it ends in ~Impl, which joins the worker.
Agones::~Agones() = default;

// tick() does nothing until this has run. A second call is ignored, so the first capacity stands.
void Agones::listening(int32_t capacity) {
    if (impl->started) return;
    impl->started = true;
    impl->capacity = capacity;
    impl->post(CallKind::other, "/ready");
    impl->counter(0);
}

void Agones::tick(double now_ms, int32_t players, bool draining) {
    Impl& a = *impl;
    if (!a.started || a.ended) return;
    if (now_ms - a.last_health_ms >= a.o.health_ms) {
        a.last_health_ms = now_ms;
        a.post(CallKind::health, "/health");
    }
    if (players == a.counted) return;
    // Allocated before the count says so: a scale-down spares it from the first player on.
    if (players > 0 && !a.allocated) {
        a.allocated = true;
        a.post(CallKind::other, "/allocate");
    }
    a.counter(players);
    // Players going 0, 2, 3, 0 send allocate at 2, just a count at 3, and ready at the last 0.
    // While draining, the arena stays allocated so that it isn't offered again.
    if (players == 0 && a.allocated && !draining) {
        a.allocated = false;
        a.post(CallKind::other, "/ready");
    }
}

// done gets false with an empty body when no answer came, or with the answer's own body when its
// status was outside 2xx.
void Agones::gameServer(std::function<void(bool ok, const std::string& json)> done) {
    impl->enqueue(Call{CallKind::other, "GET", "/gameserver", "", std::move(done)});
}

void Agones::shutdown(double wait_ms) {
    Impl& a = *impl;
    if (a.ended) return;
    // Set first, so later ticks add nothing behind the shutdown call.
    a.ended = true;
    a.post(CallKind::shutdown, "/shutdown");
    std::unique_lock<std::mutex> l(a.mu);
    // Blocks the calling thread until the worker is idle or the time is up. Microseconds keep
    // fractions: 1.5 ms becomes 1500.
    a.cv.wait_for(l, std::chrono::microseconds(static_cast<int64_t>(wait_ms * 1000)),
                  [&] { return a.queue.empty() && !a.busy; });
}

uint64_t Agones::failures() const { return impl->failed; }

}  // namespace sv
