// The registry of live arenas in Redis, through hiredis' asynchronous API
// driven by the server's io_context.
#include "server/sv_registry.hpp"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>
#include <poll.h>

#include <algorithm>
#include <asio.hpp>
#include <charconv>
#include <chrono>
#include <tuple>

namespace sv {

namespace {

// arenaKey writes under this prefix and scan() matches on it, so both must keep using the same
// constant or a server would stop finding the arenas that are registered.
constexpr std::string_view kKeyPrefix = "kriddle:arena:";
constexpr size_t kMaxArenas = 65536;  // keys read back at most, whatever Redis holds

// Takes a whole decimal integer or nothing: empty text, trailing characters and values beyond 32
// bits give false. A minus sign is accepted, so callers check the range themselves. On "80x" the
// result is false although v has already become 80, so v must not be used after a failure.
bool number(std::string_view s, int32_t& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits on runs of spaces and stops after eight words, which is enough for parseArenaValue to
// tell six fields from too many. The views point into s and are valid only as long as its text is.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size() && out.size() < 8) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Monotonic time, unaffected by changes to the system clock. Only differences between two readings
// mean anything.
double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string arenaKey(const ArenaInfo& a) {
    return std::string(kKeyPrefix) + a.ip + ":" + std::to_string(a.port);
}

// Fields are separated by single spaces with no escaping, so the ip must contain none. The leading
// "1" is the first thing parseArenaValue demands. With port 444, 12 players, a capacity of 500 and
// cluster 3 the value reads "1 IP 444 12 500 3".
std::string arenaValue(const ArenaInfo& a) {
    return "1 " + a.ip + " " + std::to_string(a.port) + " " + std::to_string(a.players) + " " +
           std::to_string(a.capacity) + " " + std::to_string(a.cluster);
}

bool parseArenaValue(std::string_view text, ArenaInfo& out) {
    // The longest value that passes the checks below, written with single spaces and no leading
    // zeros, is 45 characters, so this bound only cuts off oversized text before it is split.
    if (text.size() > 128) return false;
    auto w = words(text);
    if (w.size() != 6 || w[0] != "1") return false;
    ArenaInfo a;
    a.ip = std::string(w[1]);
    DirEntry check;
    if (!number(w[2], a.port) || !number(w[3], a.players) || !number(w[4], a.capacity) || !number(w[5], a.cluster))
        return false;
    if (!parseDirEntry(a.ip + ":" + std::to_string(a.port), check)) return false;  // dotted IPv4, port 10..65535
    if (a.players < 0 || a.players > 0xffffff || a.capacity < 0 || a.capacity > 0xffffff || a.cluster < 0 ||
        a.cluster > 255)
        return false;
    // Assigned only once every field has passed, so a refused value leaves out as it was.
    out = a;
    return true;
}

bool parseRedisUrl(std::string_view url, std::string& host, int32_t& port, std::string& err) {
    constexpr std::string_view scheme = "redis://";
    if (url.substr(0, scheme.size()) != scheme) {
        err = "the registry wants redis://HOST:PORT";
        return false;
    }
    std::string_view rest = url.substr(scheme.size());
    // One closing slash is tolerated; a second one stays in rest and is refused below.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // Tested before the port and host because their messages quote the whole URL. A URL with a
    // password in it leaves here, and this message does not repeat it.
    if (rest.find('@') != std::string_view::npos) {
        err = "the registry's address takes no user or password";
        return false;
    }
    if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
        err = "the registry wants redis://HOST:PORT, with no database or options";
        return false;
    }
    // The split is at the last colon: "cache:6380" gives host "cache" and port 6380, while "cache"
    // alone keeps 6379. "cache:" is refused because number() takes no empty text.
    size_t colon = rest.rfind(':');
    std::string_view h = colon == std::string_view::npos ? rest : rest.substr(0, colon);
    int32_t p = 6379;
    if (colon != std::string_view::npos && (!number(rest.substr(colon + 1), p) || p < 1 || p > 65535)) {
        err = "bad registry port in " + std::string(url);
        return false;
    }
    // A colon left in the host means an IPv6 address or a stray field, and both are refused.
    if (h.empty() || h.find(':') != std::string_view::npos) {
        err = "bad registry host in " + std::string(url);
        return false;
    }
    host = std::string(h);
    port = p;
    return true;
}

// Two sorts are needed because they group differently. The first, by address and port, puts
// duplicates side by side for std::unique; the second gives the final order by cluster. Sorting by
// cluster at once would leave the same address apart when an arena says cluster 1 and a peer says
// cluster 2. Addresses compare as text, so one starting with "10" comes before one starting with
// "9".
std::string fleetDirectory(const std::vector<ArenaInfo>& arenas, const std::vector<DirEntry>& peers,
                           int32_t shift_inc) {
    std::vector<DirEntry> all;
    all.reserve(arenas.size() + peers.size());
    for (const ArenaInfo& a : arenas) all.push_back(DirEntry{a.ip, a.port, a.players, a.cluster});
    all.insert(all.end(), peers.begin(), peers.end());
    // Each address and port once: the first of them (an arena before a peer) stays.
    std::stable_sort(all.begin(), all.end(),
                     [](const DirEntry& x, const DirEntry& y) { return std::tie(x.ip, x.port) < std::tie(y.ip, y.port); });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const DirEntry& x, const DirEntry& y) { return x.ip == y.ip && x.port == y.port; }),
              all.end());
    // A plain sort is enough here: no two entries share an address and port any more, so there are
    // no ties whose order could vary.
    std::sort(all.begin(), all.end(), [](const DirEntry& x, const DirEntry& y) {
        return std::tie(x.cluster, x.ip, x.port) < std::tie(y.cluster, y.ip, y.port);
    });
    return encodeDirectory(all, shift_inc);
}

// ---- the connection -------------------------------------------------------------

namespace {

// hiredis' event hooks on an asio descriptor that does not own the socket
// (hiredis closes it). asio waits are edge-triggered: after each wake-up the
// socket is read or written for as long as it is ready.
struct Watch : std::enable_shared_from_this<Watch> {
    asio::posix::stream_descriptor sd;
    redisAsyncContext* ac;
    bool want[2] = {false, false};   // read, write
    bool armed[2] = {false, false};

    Watch(asio::io_context& io, redisAsyncContext* c) : sd(io, c->c.fd), ac(c) {}

    // Polls with a zero timeout, so it returns at once. Errors and hang-ups count as ready too,
    // which lets hiredis run into them and end the connection.
    static bool ready(int fd, bool write) {
        pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        return ::poll(&p, 1, 0) > 0 && p.revents != 0;
    }

    // hiredis may free the context inside either call. cleanup() then sets ac to null, so callers
    // look at ac again before they go on.
    void handle(bool write) {
        if (write) redisAsyncHandleWrite(ac);
        else redisAsyncHandleRead(ac);
    }

    // Starts one wait for a direction (0 read, 1 write) unless one is pending or hiredis does not
    // want it. The handler holds a shared_ptr to the Watch, which keeps it alive if the connection
    // is freed while the wait is still queued.
    void arm(int i) {
        if (armed[i] || !ac || !want[i]) return;
        armed[i] = true;
        auto self = shared_from_this();
        sd.async_wait(i ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
                      [self, i](const asio::error_code& ec) {
                          self->armed[i] = false;
                          if (ec) return;
                          // Repeats while the socket stays ready, but at most 64 times, so that a
                          // busy Redis cannot keep the loop from its other work. The fd is read
                          // before handle(), since the context may be gone afterwards.
                          for (int n = 0; n < 64 && self->ac && self->want[i]; ++n) {
                              int fd = self->ac->c.fd;
                              self->handle(i == 1);
                              if (!self->ac || !ready(fd, i == 1)) break;
                          }
                          self->arm(i);
                      });
    }

    static Watch* of(void* p) { return static_cast<std::shared_ptr<Watch>*>(p)->get(); }
    static void addRead(void* p) { of(p)->want[0] = true, of(p)->arm(0); }
    static void delRead(void* p) { of(p)->want[0] = false; }
    static void addWrite(void* p) { of(p)->want[1] = true, of(p)->arm(1); }
    static void delWrite(void* p) { of(p)->want[1] = false; }
    // hiredis calls this when it frees the context. Clearing ac and want stops a handler that is
    // still queued, and release() gives up the descriptor without closing it, as hiredis closes
    // the socket itself. Only the holder is deleted; a pending wait may keep the Watch a little
    // longer.
    static void cleanup(void* p) {
        auto* holder = static_cast<std::shared_ptr<Watch>*>(p);
        Watch& w = **holder;
        w.ac = nullptr;
        w.want[0] = w.want[1] = false;
        asio::error_code ec;
        w.sd.cancel(ec);
        (void)w.sd.release();
        delete holder;
    }

    static void attach(asio::io_context& io, redisAsyncContext* c) {
        // The hooks get a plain void pointer, so a shared_ptr is placed on the heap and passed
        // through it. cleanup() deletes it.
        c->ev.data = new std::shared_ptr<Watch>(std::make_shared<Watch>(io, c));
        c->ev.addRead = addRead;
        c->ev.delRead = delRead;
        c->ev.addWrite = addWrite;
        c->ev.delWrite = delWrite;
        c->ev.cleanup = cleanup;
    }
};

}  // namespace

// Everything here is driven by the loop: connect() resolves the name, open() starts the
// connection, and onConnect runs work() at once. From then on tickPeriod calls work() each period.
// A lost or dropped connection goes through resetConnState() and later() back to connect(). ac is
// the current connection, and callbacks that belong to any other are ignored. At most one SET and
// one read of the list are under way at a time.
struct Registry::Impl {
    asio::io_context& io;
    RegistryOptions o;
    asio::steady_timer period{io}, retry{io};
    asio::ip::tcp::resolver resolver{io};
    redisAsyncContext* ac = nullptr;
    bool connected = false;
    bool resolving = false;
    bool retry_pending = false;
    bool complained = false;       // said the name does not resolve, since the last connection
    bool stopped = false;
    double attempt_ms = 0;         // when the current connection attempt began

    bool have_arena = false;
    bool is_withdrawn = false;
    ArenaInfo arena;
    std::string registered_key;    // the key we last wrote; deleted if the arena moves
    bool set_in_flight = false;
    int32_t outstanding = 0;       // commands sent, not answered
    double progress_ms = 0;        // the last answer, or when the first outstanding command went

    // A read of every arena: SCAN batches, each followed by an MGET of its keys.
    bool reading = false;
    bool scan_done = false;
    int32_t mgets = 0;
    size_t keys_seen = 0;
    std::vector<ArenaInfo> fresh, list;
    double list_ms = -1;
    bool period_reported = false;  // on_period ran for this period

    uint64_t n_registered = 0, n_connects = 0;
    std::function<void()>* on_period = nullptr;

    Impl(asio::io_context& i, RegistryOptions opts) : io(i), o(std::move(opts)) {}

    void log(const std::string& s) const {
        if (o.log) o.log("registry: " + s);
    }

    // ---- connecting ----

    void connect() {
        // With a connection or a lookup already there, a second attempt would overwrite ac or the
        // state of the first, so the call does nothing.
        if (stopped || ac || resolving) return;
        resolving = true;
        attempt_ms = steadyMs();
        // Names are resolved off the loop (asio's resolver thread).
        resolver.async_resolve(o.host, std::to_string(o.port), asio::ip::resolver_base::numeric_service,
                               [this](const asio::error_code& ec, asio::ip::tcp::resolver::results_type r) {
                                   // Checked before any member is touched, because a cancelled
                                   // lookup can report back after close(), when the Impl may
                                   // already be destroyed.
                                   if (ec == asio::error::operation_aborted) return;  // closed
                                   resolving = false;
                                   if (stopped) return;
                                   std::string ip;
                                   for (const auto& e : r)
                                       if (e.endpoint().address().is_v4()) {
                                           // The first IPv4 address is used. A name that has none
                                           // is treated like one that does not resolve.
                                           ip = e.endpoint().address().to_string();
                                           break;
                                       }
                                   if (ec || ip.empty()) {
                                       // Logged once until a connection succeeds; otherwise each
                                       // retry would repeat the line while the name stays
                                       // unresolved.
                                       if (!complained) log("cannot resolve " + o.host);
                                       complained = true;
                                       later();
                                       return;
                                   }
                                   open(ip);
                               });
    }

    // Only starts the connection; its outcome arrives in onConnect. The context becomes ac once
    // hiredis has accepted it, so a failure here is freed on the spot and leaves ac null for the
    // next attempt.
    void open(const std::string& ip) {
        redisAsyncContext* c = redisAsyncConnect(ip.c_str(), o.port);
        if (!c) {
            later();
            return;
        }
        if (c->err) {
            if (!complained) log(std::string("cannot connect: ") + c->errstr);
            complained = true;
            redisAsyncFree(c);
            later();
            return;
        }
        ac = c;
        c->data = this;
        Watch::attach(io, c);
        redisAsyncSetConnectCallback(c, &Impl::onConnect);
        redisAsyncSetDisconnectCallback(c, &Impl::onDisconnect);
    }

    static void onConnect(const redisAsyncContext* c, int status) {
        auto* self = static_cast<Impl*>(c->data);
        // data is null once drop() or close() has let go of the context, and ac differs once it is
        // no longer the current one. Either way this event no longer concerns us.
        if (!self || self->ac != c) return;
        if (status != REDIS_OK) {
            // hiredis frees the context after this.
            self->lost(c->errstr ? c->errstr : "connect failed");
            return;
        }
        self->connected = true;
        self->complained = false;
        self->n_connects++;
        self->log("connected to " + self->o.host + ":" + std::to_string(self->o.port));
        self->work();
    }

    static void onDisconnect(const redisAsyncContext* c, int status) {
        auto* self = static_cast<Impl*>(c->data);
        if (!self || self->ac != c) return;
        self->lost(status == REDIS_OK ? "disconnected" : (c->errstr ? c->errstr : "connection lost"));
    }

    // The connection is gone (hiredis frees it): forget it and try again.
    void lost(const std::string& why) {
        // Only the loss of a working connection is logged, so failed attempts stay quiet while
        // Redis is down. The context is not freed here, since hiredis does that after the callback
        // returns.
        if (connected) log(why);
        ac = nullptr;
        resetConnState();
        later();
    }

    // Answers still due on the old connection will not be counted, so the flags that wait for them
    // are cleared; a set_in_flight left true would block renewals for good. registered_key, list
    // and list_ms are kept: the old key can still be deleted over a new connection, and the last
    // complete list stays available.
    void resetConnState() {
        connected = false;
        set_in_flight = false;
        outstanding = 0;
        reading = false;
        mgets = 0;
        fresh.clear();
    }

    // Drop the connection ourselves (too slow to answer).
    void drop(const std::string& why) {
        if (!ac) return;
        log(why);
        redisAsyncContext* c = ac;
        // ac and data are cleared before the context is freed because redisAsyncFree runs the
        // outstanding callbacks with a null reply. They then find another ac and return without
        // changing the new state.
        ac = nullptr;
        c->data = nullptr;
        resetConnState();
        redisAsyncFree(c);
        later();
    }

    void later() {
        // One retry timer at a time, however many failures ask for it.
        if (stopped || retry_pending) return;
        retry_pending = true;
        retry.expires_after(std::chrono::microseconds(static_cast<int64_t>(o.retry_ms * 1000)));
        retry.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            retry_pending = false;
            connect();
        });
    }

    // ---- the period ----

    void schedulePeriod() {
        period.expires_after(std::chrono::microseconds(static_cast<int64_t>(o.renew_ms * 1000)));
        period.async_wait([this](const asio::error_code& ec) {
            if (ec || stopped) return;
            tickPeriod();
            schedulePeriod();
        });
    }

    // Time-outs are noticed only here, so they are as coarse as the period. With the default 1000
    // ms period and 1500 ms limit, commands sent at 0 and left unanswered pass the check at 1000
    // and drop the connection at 2000. After a drop retry_pending is set, so the next line does
    // not connect at once but leaves it to the timer.
    void tickPeriod() {
        double now = steadyMs();
        if (ac && !connected && now - attempt_ms > o.reply_timeout_ms) drop("no answer from " + o.host);
        else if (outstanding > 0 && now - progress_ms > o.reply_timeout_ms) drop("Redis answers too slowly");
        if (!ac && !resolving && !retry_pending) connect();
        // While a read from an earlier period is still going, the mark stays as it is and
        // finishRead() makes the report.
        if (!reading) period_reported = false;
        work();
        // No read to report this period: report what we have.
        if (!reading && !period_reported) report();
    }

    void report() {
        period_reported = true;
        if (on_period && *on_period) (*on_period)();
    }

    // The clock starts with the first outstanding command only. If each new one restarted it, a
    // connection that takes commands but does not answer would look alive.
    void sent() {
        if (outstanding++ == 0) progress_ms = steadyMs();
    }
    void answered() {
        if (outstanding > 0) --outstanding;
        progress_ms = steadyMs();
    }

    // This period's commands, when connected.
    void work() {
        if (!connected || !ac) return;
        // One SET at a time: with a slow Redis, renewals are skipped instead of piling up. A
        // change made by setPlayers goes out with the next one.
        if (have_arena && !is_withdrawn && !set_in_flight) {
            std::string key = arenaKey(arena), value = arenaValue(arena), ttl = std::to_string(static_cast<int64_t>(o.ttl_ms));
            // After a change of address or port the old key is deleted at once; otherwise the
            // arena would be listed twice until that key expired.
            if (!registered_key.empty() && registered_key != key) del(registered_key);
            const char* argv[5] = {"SET", key.c_str(), value.c_str(), "PX", ttl.c_str()};
            size_t lens[5] = {3, key.size(), value.size(), 2, ttl.size()};
            // hiredis copies the arguments into its output buffer, so the local strings may go
            // when this returns. PX gives the key's life in milliseconds, and each SET starts it
            // again.
            if (redisAsyncCommandArgv(ac, &Impl::onSet, this, 5, argv, lens) == REDIS_OK) {
                set_in_flight = true;
                registered_key = key;
                sent();
            }
        }
        if (o.read_list && !reading) {
            reading = true;
            scan_done = false;
            keys_seen = 0;
            mgets = 0;
            fresh.clear();
            scan("0");
        }
    }

    // Returns null when the callback belongs to a connection already let go. The counters were
    // reset by then, and counting its answer would upset those of the next connection.
    static Impl* from(redisAsyncContext* c, void* priv) {
        auto* self = static_cast<Impl*>(priv);
        return self && self->ac == c ? self : nullptr;
    }

    static void onSet(redisAsyncContext* c, void* r, void* priv) {
        Impl* self = from(c, priv);
        if (!self) return;
        self->answered();
        self->set_in_flight = false;
        auto* reply = static_cast<redisReply*>(r);
        // A null reply means the connection ended before the answer came. It counts as neither a
        // renewal nor a refusal.
        if (reply && reply->type == REDIS_REPLY_STATUS) self->n_registered++;
        else if (reply) self->log("Redis refused the registration");
    }

    void del(const std::string& key) {
        const char* argv[2] = {"DEL", key.c_str()};
        size_t lens[2] = {3, key.size()};
        if (redisAsyncCommandArgv(ac, &Impl::onDel, this, 2, argv, lens) == REDIS_OK) sent();
    }

    static void onDel(redisAsyncContext* c, void*, void* priv) {
        if (Impl* self = from(c, priv)) self->answered();
    }

    void scan(const std::string& cursor) {
        std::string match = std::string(kKeyPrefix) + "*";
        // COUNT is a hint for the work done per call, so a batch can hold more or fewer keys, or
        // none, before the cursor is back at 0.
        const char* argv[6] = {"SCAN", cursor.c_str(), "MATCH", match.c_str(), "COUNT", "1000"};
        size_t lens[6] = {4, cursor.size(), 5, match.size(), 5, 4};
        if (redisAsyncCommandArgv(ac, &Impl::onScan, this, 6, argv, lens) == REDIS_OK) sent();
        else reading = false;
    }

    // [cursor, [key...]]
    static void onScan(redisAsyncContext* c, void* r, void* priv) {
        Impl* self = from(c, priv);
        if (!self) return;
        self->answered();
        auto* reply = static_cast<redisReply*>(r);
        if (!self->reading) return;
        if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 ||
            reply->element[0]->type != REDIS_REPLY_STRING || reply->element[1]->type != REDIS_REPLY_ARRAY) {
            self->reading = false;
            return;
        }
        const redisReply* keys = reply->element[1];
        std::vector<const char*> argv{"MGET"};
        std::vector<size_t> lens{4};
        // A SCAN may return the same key twice. Both count towards kMaxArenas and both are read;
        // fleetDirectory leaves out the repeat.
        for (size_t i = 0; i < keys->elements && self->keys_seen < kMaxArenas; ++i) {
            const redisReply* k = keys->element[i];
            if (k->type != REDIS_REPLY_STRING) continue;
            argv.push_back(k->str);
            lens.push_back(k->len);
            self->keys_seen++;
        }
        if (argv.size() > 1 &&
            redisAsyncCommandArgv(c, &Impl::onMget, self, static_cast<int>(argv.size()), argv.data(), lens.data()) ==
                REDIS_OK) {
            // Counted before finishRead() below can run. If the last batch has 3 keys, scan_done
            // is set with mgets at 1, so the read stays open until onMget brings it to 0.
            self->mgets++;
            self->sent();
        }
        // An empty batch with a cursor other than "0" is not the end, so the scan goes on from the
        // cursor alone.
        std::string cursor(reply->element[0]->str, reply->element[0]->len);
        if (cursor == "0" || self->keys_seen >= kMaxArenas) {
            self->scan_done = true;
            self->finishRead();
        } else {
            self->scan(cursor);
        }
    }

    // [value or nil...]
    static void onMget(redisAsyncContext* c, void* r, void* priv) {
        Impl* self = from(c, priv);
        if (!self) return;
        self->answered();
        auto* reply = static_cast<redisReply*>(r);
        if (!self->reading) return;
        if (!reply) {  // the connection went with the read half done
            self->reading = false;
            return;
        }
        self->mgets--;
        if (reply->type == REDIS_REPLY_ARRAY) {
            for (size_t i = 0; i < reply->elements; ++i) {
                const redisReply* v = reply->element[i];
                ArenaInfo a;
                // A key that expired between the SCAN and the MGET comes back as nil and is
                // skipped, as is any value that does not parse.
                if (v->type == REDIS_REPLY_STRING && parseArenaValue(std::string_view(v->str, v->len), a))
                    self->fresh.push_back(std::move(a));
            }
        }
        self->finishRead();
    }

    void finishRead() {
        if (!scan_done || mgets > 0) return;
        reading = false;
        // The list is replaced only here, after every batch is in. A read that breaks off leaves
        // the previous list, whose age keeps growing from list_ms.
        list.swap(fresh);
        fresh.clear();
        list_ms = steadyMs();
        report();
    }

    // ---- the end ----

    void withdraw() {
        if (is_withdrawn) return;
        // Set even when there is no connection, so work() does not write the key again after a
        // reconnect. With nothing to send the delete over, the key runs out by its own expiry.
        is_withdrawn = true;
        if (ac && !registered_key.empty()) {
            // Redis runs one connection's commands in order, so a SET still in flight is carried
            // out before this delete and cannot bring the key back.
            del(registered_key);
            log("withdrawn");
        }
    }

    void shutdown(double wait_ms) {
        withdraw();
        double until = steadyMs() + wait_ms;
        // The delete's answer, on this thread: the loop is not running any more.
        while (ac && outstanding > 0 && steadyMs() < until) {
            int fd = ac->c.fd;
            auto* w = Watch::of(ac->ev.data);
            pollfd p{fd, static_cast<short>((w->want[0] ? POLLIN : 0) | (w->want[1] ? POLLOUT : 0)), 0};
            // The timeout is what is left until the deadline, and at least 1 ms: a negative one
            // would make poll wait without limit.
            if (::poll(&p, 1, static_cast<int>(std::max(1.0, until - steadyMs()))) <= 0) break;
            if (p.revents & (POLLOUT | POLLERR | POLLHUP)) redisAsyncHandleWrite(ac);
            // ac is tested again because the write above may have ended the connection.
            if (ac && (p.revents & (POLLIN | POLLERR | POLLHUP))) redisAsyncHandleRead(ac);
        }
        close();
    }

    void close() {
        // Set first, so that neither connect() nor later() starts anything new. As in drop(), ac
        // and data are cleared before the free to keep the callbacks out.
        stopped = true;
        asio::error_code ec;
        period.cancel();
        retry.cancel();
        resolver.cancel();
        if (ac) {
            redisAsyncContext* c = ac;
            ac = nullptr;
            c->data = nullptr;
            resetConnState();
            redisAsyncFree(c);
        }
    }
};

Registry::Registry(asio::io_context& io, RegistryOptions opts) : impl(std::make_shared<Impl>(io, std::move(opts))) {
    // Passed as a pointer so that the owner can set on_period after construction. Registry cannot
    // be copied, so the address stays valid.
    impl->on_period = &on_period;
}

Registry::~Registry() { impl->close(); }

void Registry::start() {
    impl->connect();
    impl->schedulePeriod();
}

void Registry::setArena(const ArenaInfo& a) {
    impl->arena = a;
    impl->have_arena = true;
}

void Registry::setPlayers(int32_t n) { impl->arena.players = n; }
// Goes through work(), so it also renews our key when no SET is in flight. While disconnected it
// does nothing.
void Registry::refresh() {
    if (impl->o.read_list && !impl->reading) impl->work();
}
void Registry::withdraw() { impl->withdraw(); }
bool Registry::withdrawn() const { return impl->is_withdrawn; }
void Registry::shutdown(double wait_ms) { impl->shutdown(wait_ms); }
bool Registry::online() const { return impl->connected; }
const std::vector<ArenaInfo>& Registry::arenas() const { return impl->list; }
// Before the first complete read list_ms is -1, and the huge age makes any comparison against a
// limit treat the list as stale.
double Registry::listAgeMs() const { return impl->list_ms < 0 ? 1e18 : steadyMs() - impl->list_ms; }
uint64_t Registry::registrations() const { return impl->n_registered; }
uint64_t Registry::connects() const { return impl->n_connects; }

}  // namespace sv
