// The fleet's day's longest in PostgreSQL, through libpq's non-blocking calls
// on the server's loop.
//
// The table holds one row per day. A snake takes it only when longer (one
// conditional upsert), the row remembering which claim holds it: an arena's
// random token and its world's title number. A victory message is written
// only while its claim still holds the row. Every change is announced with
// NOTIFY; the other arenas LISTEN, read the row and tell their players.
#include "server/sv_records.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "server/sv_world.hpp"

namespace sv {

namespace {

constexpr const char* kChannel = "longest";
constexpr double kPumpMs = 20;          // how often the connection is looked at
constexpr double kRetryMs = 500;        // a lost database is tried again this often
constexpr double kConnectMs = 2000;     // a connection must be made within this
constexpr double kDeadlineMs = 5000;    // a query must be answered within this
constexpr double kHeartbeatMs = 5000;   // an idle connection is checked this often
constexpr size_t kMaxNick = 24, kMaxMsg = 140;

// Arenas starting together take turns (a lock for the transaction), so
// that only one of them makes the table.
const char* kSchema =
    "BEGIN; SELECT pg_advisory_xact_lock(4635);"
    "CREATE TABLE IF NOT EXISTS longest ("
    " day text PRIMARY KEY,"             // UTC calendar day, YYYY-MM-DD
    " len integer NOT NULL,"             // displayed length: what a longer snake must pass
    " sct integer NOT NULL,"
    " fam double precision NOT NULL,"
    " nick bytea NOT NULL,"              // bytes 0..255 as the wire carries them
    " msg bytea NOT NULL,"
    " claim text NOT NULL,"              // who holds it: an arena's token and its title
    " set_at timestamptz NOT NULL DEFAULT now());"
    "COMMIT; LISTEN longest";

// $1 day, $2 len, $3 sct, $4 fam, $5 nick, $6 claim: a row for the day, or
// the day's row taken over when this one is longer; the claim when it was.
const char* kClaim =
    "WITH up AS ("
    " INSERT INTO longest AS l (day, len, sct, fam, nick, msg, claim)"
    " VALUES ($1, $2::integer, $3::integer, $4::double precision, $5::bytea, ''::bytea, $6)"
    " ON CONFLICT (day) DO UPDATE SET len = excluded.len, sct = excluded.sct, fam = excluded.fam,"
    " nick = excluded.nick, msg = excluded.msg, claim = excluded.claim, set_at = now()"
    " WHERE l.len < excluded.len"
    " RETURNING l.day, l.claim)"
    " SELECT claim, pg_notify('longest', day) FROM up";

// $1 day, $2 claim, $3 message: written only while the claim holds the row.
const char* kMessage =
    "WITH up AS (UPDATE longest SET msg = $3::bytea WHERE day = $1 AND claim = $2 RETURNING day)"
    " SELECT day, pg_notify('longest', day) FROM up";

const char* kFetch = "SELECT sct, fam, nick, msg, claim FROM longest WHERE day = $1";

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The text of a bytea column, at most `cap` bytes.
std::string bytes(const PGresult* r, int row, int col, size_t cap) {
    size_t n = 0;
    unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col)), &n);
    if (!b) return {};
    std::string s(reinterpret_cast<const char*>(b), std::min(n, cap));
    PQfreemem(b);
    return s;
}

// Is `fd` ready for `events` right now?
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

std::string oneLine(std::string s) {
    for (char& c : s) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string maskPassword(const std::string& url) {
    std::string s = url;
    auto scheme = s.find("://");
    if (scheme != std::string::npos) {
        size_t auth = scheme + 3;
        size_t end = s.find_first_of("/?", auth);
        if (end == std::string::npos) end = s.size();
        size_t at = s.rfind('@', end);
        if (at != std::string::npos && at >= auth) {
            size_t colon = s.find(':', auth);
            if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // password=... as a URL parameter (up to & or the end) or a key=value word
    // (up to a space, or a quoted value).
    for (size_t at = 0; (at = s.find("password", at)) != std::string::npos;) {
        size_t i = at + 8;
        bool word = at == 0 || s[at - 1] == ' ' || s[at - 1] == '?' || s[at - 1] == '&' || s[at - 1] == '\t';
        while (i < s.size() && s[i] == ' ') ++i;
        if (!word || i >= s.size() || s[i] != '=') {
            at += 8;
            continue;
        }
        ++i;
        while (i < s.size() && s[i] == ' ') ++i;
        size_t end = i;
        if (end < s.size() && s[end] == '\'') {
            ++end;
            while (end < s.size() && s[end] != '\'') end += s[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, s.size());
        } else {
            while (end < s.size() && s[end] != ' ' && s[end] != '&' && s[end] != '\t') ++end;
        }
        s.replace(i, end - i, "***");
        at = i + 3;
    }
    return s;
}

struct FleetRecords::Impl {
    struct Op {
        enum Kind { hello, claim, message, fetch, beat } kind = fetch;
        std::string day, nick, msg, who;  // who: the claim
        int32_t len = 0, sct = 0;
        double fam = 0;
    };
    enum class Link { down, resolving, connecting, up };

    asio::io_context& io;
    World& world;
    std::string url, shown;  // shown: the URL for logs
    std::function<void(const std::string&)> log;
    asio::steady_timer timer;
    asio::ip::tcp::resolver resolver;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // resolver callbacks after stop see false

    PGconn* pg = nullptr;
    Link link = Link::down;
    bool poll_write = false;   // connecting: libpq waits to write (else to read)
    bool flushing = false;     // a query not all sent yet
    bool told_down = false;    // the loss was logged; quiet until it is back
    std::string greeting;      // the line that says we are connected, once the first fetch is done
    double retry_at = 0, deadline = 0, last_io = 0;
    std::string host, hostaddr;      // a host name, and the address of this try
    std::vector<std::string> addrs;  // what the name resolved to, tried in turn
    size_t next_addr = 0;            // past the end: resolve again
    std::deque<Op> ops;          // waiting to be sent
    std::optional<Op> flight;    // sent, its answer not all read
    bool flight_rows = false;    // its answer had rows
    std::optional<Op> got_fetch; // a fetch's row, applied when its answer is complete
    bool got_row = false;

    std::string token;           // this arena's, for its claims
    uint64_t claimed_title = 0;  // the world's title of our last claim
    std::string cur_claim;       // the claim that holds the world's longest, as far as we know
    bool stopped = false;
    double pump_us = 0;
    uint64_t pumps = 0;

    Impl(asio::io_context& i, World& w, std::string u, std::function<void(const std::string&)> l)
        : io(i), world(w), url(std::move(u)), shown(maskPassword(url)), log(std::move(l)), timer(i), resolver(i) {
        std::random_device rd;
        char buf[24];
        std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
        token = buf;
    }

    void say(const std::string& s) const {
        if (log) log("records: " + s);
    }

    bool start(std::string& err) {
        char* perr = nullptr;
        PQconninfoOption* opts = PQconninfoParse(url.c_str(), &perr);
        if (!opts) {
            err = "bad --records " + shown + ": " + oneLine(perr ? perr : "out of memory");
            if (perr) PQfreemem(perr);
            return false;
        }
        std::string given_addr;
        for (PQconninfoOption* o = opts; o->keyword; ++o) {
            std::string k = o->keyword;
            if (k == "host" && o->val) host = o->val;
            if (k == "hostaddr" && o->val) given_addr = o->val;
        }
        PQconninfoFree(opts);
        // A single host name is resolved off the loop; numbers, sockets and lists go to libpq as they are.
        asio::error_code ec;
        asio::ip::make_address(host, ec);
        if (!given_addr.empty() || host.empty() || host[0] == '/' || host[0] == '@' ||
            host.find(',') != std::string::npos || !ec)
            host.clear();
        world.on_longest = [this](const Longest& l) { changed(l); };
        arm();
        return true;
    }

    void stop() {
        stopped = true;
        *alive = false;
        asio::error_code ec;
        timer.cancel();
        resolver.cancel();
        close();
    }

    void arm() {
        if (stopped) return;
        timer.expires_after(std::chrono::microseconds(static_cast<int64_t>(kPumpMs * 1000)));
        timer.async_wait([this](const asio::error_code& ec) {
            if (ec || stopped) return;
            double t0 = cpuMicros();
            pump();
            pump_us += cpuMicros() - t0;
            ++pumps;
            arm();
        });
    }

    // ---- the world's news ----

    void changed(const Longest& l) {
        if (world.title != claimed_title) {  // one of ours took the title
            claimed_title = world.title;
            cur_claim = token + "/" + std::to_string(world.title);
            // An earlier claim of the day not sent yet is passed by this one, and its message would be refused.
            ops.erase(std::remove_if(ops.begin(), ops.end(),
                                     [&](const Op& o) {
                                         return (o.kind == Op::claim || o.kind == Op::message) && o.day == l.day;
                                     }),
                      ops.end());
            Op o;
            o.kind = Op::claim;
            o.day = l.day;
            o.len = world.displayedLength(l.sct, l.fam);
            o.sct = l.sct;
            o.fam = l.fam;
            o.nick = l.nick;
            o.who = cur_claim;
            ops.push_back(std::move(o));
        } else {
            Op o;
            o.kind = Op::message;
            o.day = l.day;
            o.nick = l.nick;
            o.msg = l.msg;
            o.who = cur_claim;
            ops.push_back(std::move(o));
        }
    }

    bool claimPending() const {
        if (flight && flight->kind == Op::claim) return true;
        return std::any_of(ops.begin(), ops.end(), [](const Op& o) { return o.kind == Op::claim; });
    }

    void queueFetch() {
        bool queued = std::any_of(ops.begin(), ops.end(), [](const Op& o) { return o.kind == Op::fetch; });
        if (queued) return;
        Op o;
        o.kind = Op::fetch;
        ops.push_back(std::move(o));
    }

    // ---- the connection ----

    void close() {
        if (pg) PQfinish(pg);
        pg = nullptr;
        flushing = false;
        if (link != Link::down) link = Link::down;
    }

    void lost(const std::string& why) {
        if (!told_down) say("no connection to " + shown + ": " + oneLine(why) + "; games go on, records wait until it is back");
        told_down = true;
        if (flight && (flight->kind == Op::claim || flight->kind == Op::message)) ops.push_front(*flight);
        flight.reset();
        got_fetch.reset();
        close();
        retry_at = nowMs() + kRetryMs;
    }

    void connect() {
        if (!host.empty() && next_addr >= addrs.size()) {
            link = Link::resolving;
            deadline = nowMs() + kDeadlineMs;
            std::weak_ptr<bool> w = alive;
            resolver.async_resolve(host, "", [this, w](const asio::error_code& ec,
                                                      asio::ip::tcp::resolver::results_type res) {
                auto a = w.lock();
                if (!a || !*a || link != Link::resolving) return;
                if (ec || res.empty()) {
                    lost("cannot resolve " + host + ": " + ec.message());
                    return;
                }
                addrs.clear();
                for (const auto& e : res) addrs.push_back(e.endpoint().address().to_string());
                next_addr = 0;
                link = Link::down;
                connect();
            });
            return;
        }
        hostaddr = host.empty() ? std::string() : addrs[next_addr++];
        std::vector<const char*> keys = {"application_name", "connect_timeout", "dbname"};
        std::vector<const char*> vals = {"kriddle-server", "5", url.c_str()};
        if (!hostaddr.empty()) {
            keys.push_back("hostaddr");
            vals.push_back(hostaddr.c_str());
        }
        keys.push_back(nullptr);
        vals.push_back(nullptr);
        pg = PQconnectStartParams(keys.data(), vals.data(), 1);
        if (!pg || PQstatus(pg) == CONNECTION_BAD) {
            lost(pg ? PQerrorMessage(pg) : "out of memory");
            return;
        }
        PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr);  // the server's chatter is not ours to print
        link = Link::connecting;
        poll_write = true;
        deadline = nowMs() + kConnectMs;
    }

    void connected() {
        link = Link::up;
        PQsetnonblocking(pg, 1);
        greeting = std::string(told_down ? "back: " : "connected to ") + shown;  // said once the day's row is read
        told_down = false;
        Op h;
        h.kind = Op::hello;
        ops.push_front(std::move(h));
        queueFetch();  // what the fleet holds now, after what we have to say
        last_io = nowMs();
    }

    void pump() {
        double t = nowMs();
        if (link == Link::down) {
            if (t >= retry_at) connect();
            return;
        }
        if (link == Link::resolving) {
            if (t > deadline) {
                resolver.cancel();
                link = Link::down;
                lost("cannot resolve " + host + ": no answer");
            }
            return;
        }
        if (link == Link::connecting) {
            for (int step = 0; step < 8 && link == Link::connecting; ++step) {
                int fd = PQsocket(pg);
                if (fd < 0 || !ready(fd, poll_write ? POLLOUT : POLLIN)) break;
                switch (PQconnectPoll(pg)) {
                    case PGRES_POLLING_WRITING: poll_write = true; break;
                    case PGRES_POLLING_READING: poll_write = false; break;
                    case PGRES_POLLING_OK: connected(); break;
                    default: lost(PQerrorMessage(pg)); return;
                }
            }
            if (link == Link::connecting && nowMs() > deadline) lost("no answer within 2 s");
            if (link != Link::up) return;
        }
        if (!flight && ops.empty() && t - last_io > kHeartbeatMs) {
            Op b;
            b.kind = Op::beat;
            ops.push_back(std::move(b));
        }
        if (!flight) sendNext();
        if (link != Link::up) return;
        int fd = PQsocket(pg);
        if (flushing) {
            if (ready(fd, POLLOUT)) {
                int r = PQflush(pg);
                if (r < 0) return lost(PQerrorMessage(pg));
                flushing = r == 1;
            }
        }
        if (ready(fd, POLLIN)) {
            if (!PQconsumeInput(pg)) return lost(PQerrorMessage(pg));
            last_io = t;
            notifications();
            if (flight) results();
        }
        if (link == Link::up && flight && nowMs() > deadline) lost("no answer within 5 s");
    }

    void sendNext() {
        while (!ops.empty() && !flight) {
            Op o = std::move(ops.front());
            ops.pop_front();
            std::string today = world.today();
            if ((o.kind == Op::claim || o.kind == Op::message) && o.day != today) {
                say(std::string(o.kind == Op::claim ? "the day's longest" : "the victory message") + " of " + o.day +
                    " (\"" + o.nick + "\") was not stored: its day has passed");
                continue;
            }
            int ok = 0;
            if (o.kind == Op::hello) {
                ok = PQsendQuery(pg, kSchema);
            } else if (o.kind == Op::beat) {
                ok = PQsendQuery(pg, "SELECT 1");
            } else if (o.kind == Op::fetch) {
                o.day = today;
                const char* v[1] = {o.day.c_str()};
                ok = PQsendQueryParams(pg, kFetch, 1, nullptr, v, nullptr, nullptr, 0);
            } else if (o.kind == Op::claim) {
                std::string len = std::to_string(o.len), sct = std::to_string(o.sct);
                char fam[32];
                std::snprintf(fam, sizeof fam, "%.17g", o.fam);
                const char* v[6] = {o.day.c_str(), len.c_str(), sct.c_str(), fam, o.nick.data(), o.who.c_str()};
                int n[6] = {0, 0, 0, 0, static_cast<int>(o.nick.size()), 0};
                int f[6] = {0, 0, 0, 0, 1, 0};  // the name goes as raw bytes
                ok = PQsendQueryParams(pg, kClaim, 6, nullptr, v, n, f, 0);
            } else {
                const char* v[3] = {o.day.c_str(), o.who.c_str(), o.msg.data()};
                int n[3] = {0, 0, static_cast<int>(o.msg.size())};
                int f[3] = {0, 0, 1};
                ok = PQsendQueryParams(pg, kMessage, 3, nullptr, v, n, f, 0);
            }
            if (!ok) {
                flight = std::move(o);
                return lost(PQerrorMessage(pg));
            }
            flight = std::move(o);
            flight_rows = false;
            got_row = false;
            flushing = true;
            deadline = nowMs() + kDeadlineMs;
            int r = PQflush(pg);
            if (r < 0) return lost(PQerrorMessage(pg));
            flushing = r == 1;
        }
    }

    void notifications() {
        while (PGnotify* n = PQnotifies(pg)) {
            bool ours = n->be_pid == PQbackendPID(pg);
            std::string day = n->extra ? n->extra : "";
            if (!ours && std::string(n->relname) == kChannel && day == world.today()) queueFetch();
            PQfreemem(n);
        }
    }

    void results() {
        while (flight && !PQisBusy(pg)) {
            PGresult* r = PQgetResult(pg);
            if (!r) {
                finish();
                continue;
            }
            ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
                if (PQntuples(r) > 0) {
                    flight_rows = true;
                    if (flight->kind == Op::fetch && PQnfields(r) == 5) {
                        Op row;
                        row.day = flight->day;
                        row.sct = std::clamp(std::atoi(PQgetvalue(r, 0, 0)), 0, 0xffffff);
                        row.fam = std::atof(PQgetvalue(r, 0, 1));
                        if (!(row.fam >= 0 && row.fam <= 1)) row.fam = 0;
                        row.nick = bytes(r, 0, 2, kMaxNick);
                        row.msg = bytes(r, 0, 3, kMaxMsg);
                        row.who = PQgetvalue(r, 0, 4);
                        got_fetch = std::move(row);
                    }
                }
            } else {
                std::string e = oneLine(PQresultErrorMessage(r));
                say("query failed: " + e);
                // A claim or a message the server refused for good is not tried again.
                if (flight->kind == Op::hello) {
                    PQclear(r);
                    return lost("could not set up the table: " + e);
                }
            }
            PQclear(r);
        }
    }

    // The flight's whole answer has come.
    void finish() {
        Op o = std::move(*flight);
        flight.reset();
        last_io = nowMs();
        if (o.kind == Op::claim) {
            if (flight_rows) {
                say("stored the day's longest of " + o.day + ": \"" + o.nick + "\", length " + std::to_string(o.len));
            } else {
                queueFetch();  // a longer one holds the day: learn whose
            }
        } else if (o.kind == Op::message) {
            if (!flight_rows) {
                say("victory message of \"" + o.nick + "\" refused: the title has passed on in the fleet");
                queueFetch();
            }
        } else if (o.kind == Op::fetch) {
            if (!greeting.empty()) {
                say(greeting + (got_fetch ? " (today's longest: \"" + got_fetch->nick + "\")" : " (nobody is today's longest yet)"));
                greeting.clear();
            }
            if (got_fetch) {
                Op row = std::move(*got_fetch);
                got_fetch.reset();
                apply(row);
            }
        }
    }

    // The day's row as the fleet holds it, unless a claim of ours is on its way (its answer settles it).
    void apply(const Op& row) {
        if (claimPending() || row.day != world.today()) return;
        Longest l{row.day, row.sct, row.fam, row.nick, row.msg};
        if (row.who == cur_claim) {
            if (world.longest.msg != l.msg || world.longest.nick != l.nick || world.longest.sct != l.sct)
                world.takeLongest(l, false);
            return;
        }
        cur_claim = row.who;
        world.takeLongest(l, true);
    }
};

FleetRecords::FleetRecords(asio::io_context& io, World& world, std::string url,
                           std::function<void(const std::string&)> log)
    : impl(std::make_unique<Impl>(io, world, std::move(url), std::move(log))) {}

FleetRecords::~FleetRecords() { impl->stop(); }

bool FleetRecords::start(std::string& err) { return impl->start(err); }
void FleetRecords::stop() { impl->stop(); }
bool FleetRecords::connected() const { return impl->link == Impl::Link::up; }
size_t FleetRecords::pending() const {
    size_t n = impl->flight && (impl->flight->kind == Impl::Op::claim || impl->flight->kind == Impl::Op::message);
    for (const auto& o : impl->ops) n += o.kind == Impl::Op::claim || o.kind == Impl::Op::message;
    return n;
}
double FleetRecords::pumpMicros() const { return impl->pump_us; }
uint64_t FleetRecords::pumps() const { return impl->pumps; }

}  // namespace sv
