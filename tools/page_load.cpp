// What a crowd of page loads does to a player: one logged-in player pings
// the game server while browsers download the page's wasm from its HTTP
// port. Run it against a server started apart (tools/page_load.sh does all
// of it, the server's memory included).
//
//   kriddle_page_load crowd HOST GAME_PORT HTTP_PORT [FETCHES] [AT_ONCE] [ADDRESSES] [ROUNDS]
//       the player's round trip for 5 s idle, then while FETCHES downloads
//       (default 1000, AT_ONCE = 256 at once, from ADDRESSES = 100 loopback
//       addresses 127.0.1.1 ...) run, ROUNDS times over (default 1), then
//       2 s after them
//   kriddle_page_load churn HOST HTTP_PORT [PER_SECOND] [RATE] [BUFFER]
//       one slow download (RATE bytes/s, default 100000, through a receive
//       buffer of BUFFER bytes, default 16384) while PER_SECOND (default
//       100) downloads a second connect, ask and never read
//
// The player's round trip is its ping (251) to the pong message ('p'),
// one at a time, a new one 20 ms after each answer; the longest silence is
// the longest time between two messages from the server.
#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string loopback(int i, int third) { return "127.0." + std::to_string(third) + "." + std::to_string(1 + i % 250); }

// ---- the player -----------------------------------------------------------------

struct Rtt {
    std::vector<double> ms;
    double silence_ms = 0;
    bool lost = false;  // the connection ended
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

void report(const char* what, const Rtt& r) {
    std::printf("%-22s pings %5zu  p50 %6.1f ms  p99 %6.1f ms  max %6.1f ms  longest silence %6.1f ms%s\n", what,
                r.ms.size(), quantile(r.ms, 0.5), quantile(r.ms, 0.99),
                r.ms.empty() ? 0.0 : *std::max_element(r.ms.begin(), r.ms.end()), r.silence_ms,
                r.lost ? "  (the snake died or the connection ended)" : "");
}

// A blocking player on its own thread: logs in, then pings and turns.
struct Player {
    asio::io_context io;
    tcp::socket s{io};
    std::vector<uint8_t> in;
    int hbc = 4;

    bool readSome(int ms) {
        s.non_blocking(true);
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        uint8_t buf[65536];
        for (;;) {
            asio::error_code ec;
            size_t n = s.read_some(asio::buffer(buf), ec);
            if (!ec) {
                in.insert(in.end(), buf, buf + n);
                return true;
            }
            if (ec != asio::error::would_block) return false;
            if (Clock::now() >= until) return true;
            s.wait(tcp::socket::wait_read, ec);  // bounded below by the server's steady stream of messages
        }
    }
    // The next whole packet's payload, or false.
    bool packet(std::vector<uint8_t>& out) {
        if (in.size() < static_cast<size_t>(hbc)) return false;
        size_t len = 0;
        for (int i = 0; i < hbc; ++i) len = len << 8 | in[static_cast<size_t>(i)];
        if (in.size() < hbc + len) return false;
        out.assign(in.begin() + hbc, in.begin() + static_cast<ptrdiff_t>(hbc + len));
        in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(hbc + len));
        return true;
    }
    void send(std::vector<uint8_t> payload) {
        std::vector<uint8_t> p;
        size_t n = payload.size();
        if (hbc == 4) p = {0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        else p = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        p.insert(p.end(), payload.begin(), payload.end());
        asio::error_code ec;
        s.non_blocking(false);
        asio::write(s, asio::buffer(p), ec);
    }
    bool login(const std::string& host, int port) {
        asio::error_code ec;
        s.connect(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port)), ec);
        if (ec) return false;
        s.set_option(tcp::no_delay(true), ec);
        send({115, 7, 3, 'p', 'l', 'a', 'y', 'e', 'r'});
        std::vector<uint8_t> m;
        auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until) {
            if (!readSome(100)) return false;
            if (packet(m)) {
                hbc = 2;
                return m.size() >= 3 && m[2] == 'a';
            }
        }
        return false;
    }
    // Pings for `ms`, one at a time, turning a little at each.
    Rtt run(double ms) {
        Rtt r;
        auto t0 = Clock::now();
        auto last_msg = Clock::now();
        uint8_t heading = 0;
        std::vector<uint8_t> m;
        while (msSince(t0) < ms) {
            heading = static_cast<uint8_t>((heading + 3) % 251);
            send({heading});
            send({251});
            auto sent = Clock::now();
            bool got = false;
            while (!got && msSince(sent) < 3000) {
                if (!readSome(50)) {
                    r.lost = true;
                    return r;
                }
                while (packet(m)) {
                    r.silence_ms = std::max(r.silence_ms, msSince(last_msg));
                    last_msg = Clock::now();
                    if (m.size() >= 3 && m[2] == 'p') got = true;
                    if (m.size() >= 3 && m[2] == 'v') {
                        r.lost = true;  // the snake died
                        return r;
                    }
                }
            }
            if (!got) {
                r.lost = true;
                return r;
            }
            r.ms.push_back(msSince(sent));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return r;
    }
};

// ---- downloads ------------------------------------------------------------------

struct Fetch : std::enable_shared_from_this<Fetch> {
    asio::io_context& io;
    tcp::socket s;
    std::string req;
    std::vector<char> buf = std::vector<char>(65536);
    size_t got = 0;
    std::function<void(size_t)> done;

    Fetch(asio::io_context& i) : io(i), s(i) {}
    void start(const std::string& from, const std::string& host, int port) {
        asio::error_code ec;
        s.open(tcp::v4(), ec);
        s.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
        if (ec) {
            std::fprintf(stderr, "page_load: cannot bind %s: %s\n", from.c_str(), ec.message().c_str());
            std::exit(1);
        }
        req = "GET /kriddle.wasm HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        auto self = shared_from_this();
        s.async_connect(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port)),
                        [self](const asio::error_code& e) {
                            if (e) return self->finish();
                            asio::async_write(self->s, asio::buffer(self->req),
                                              [self](const asio::error_code& e2, size_t) {
                                                  if (e2) return self->finish();
                                                  self->read();
                                              });
                        });
    }
    void read() {
        auto self = shared_from_this();
        s.async_read_some(asio::buffer(buf), [self](const asio::error_code& e, size_t n) {
            self->got += n;
            if (e) return self->finish();
            self->read();
        });
    }
    void finish() {
        asio::error_code ec;
        s.close(ec);
        if (done) {
            auto d = std::move(done);
            done = nullptr;
            d(got);
        }
    }
};

int crowd(const std::string& host, int game_port, int http_port, int fetches, int at_once, int addresses,
          int rounds) {
    Player p;
    if (!p.login(host, game_port)) {
        std::fprintf(stderr, "page_load: the player could not log in\n");
        return 1;
    }
    Rtt idle = p.run(5000);
    report("idle", idle);

    std::atomic<bool> over{false};
    Rtt busy;
    std::thread player([&] {
        Rtt r;
        while (!over && !r.lost) {
            Rtt part = p.run(200);
            r.ms.insert(r.ms.end(), part.ms.begin(), part.ms.end());
            r.silence_ms = std::max(r.silence_ms, part.silence_ms);
            r.lost = part.lost;
        }
        busy = r;
    });

    asio::io_context io;
    int started = 0, finished = 0;
    size_t full = 0, bytes = 0;
    size_t biggest = 0;
    std::vector<size_t> sizes;
    auto t0 = Clock::now();
    fetches *= rounds;
    std::function<void(int)> launch = [&](int slot) {
        if (started >= fetches) return;
        ++started;
        auto f = std::make_shared<Fetch>(io);
        f->done = [&, slot](size_t n) {
            ++finished;
            bytes += n;
            sizes.push_back(n);
            biggest = std::max(biggest, n);
            launch(slot);
        };
        f->start(loopback(slot % addresses, 1), host, http_port);
    };
    for (int i = 0; i < at_once; ++i) launch(i);
    io.run();
    double took = msSince(t0);
    for (size_t n : sizes) full += n == biggest;
    over = true;
    player.join();
    std::printf("downloads              %d of %d whole (%zu bytes each), %.1f MB in %.1f s\n", static_cast<int>(full),
                finished, biggest, static_cast<double>(bytes) / 1e6, took / 1000);
    report("during the downloads", busy);
    Rtt after = p.run(2000);
    report("after", after);
    double ratio = quantile(idle.ms, 0.99) > 0 ? quantile(busy.ms, 0.99) / quantile(idle.ms, 0.99) : 0;
    std::printf("p99 during / idle      %.2f\n", ratio);
    return busy.lost || idle.lost ? 1 : 0;
}

// ---- churn ----------------------------------------------------------------------

int churn(const std::string& host, int http_port, int per_second, double rate, int buffer) {
    asio::io_context io;
    // The slow download, on a thread of its own: reads at `rate` through a small buffer.
    std::atomic<bool> over{false};
    size_t slow_got = 0;
    size_t slow_want = 0;
    double slow_ms = 0;
    std::thread slow([&] {
        asio::io_context sio;
        tcp::socket s(sio);
        asio::error_code ec;
        s.open(tcp::v4(), ec);
        s.set_option(asio::socket_base::receive_buffer_size(buffer), ec);
        s.bind(tcp::endpoint(asio::ip::make_address("127.0.2.1"), 0), ec);
        s.connect(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(http_port)), ec);
        if (ec) {
            over = true;
            return;
        }
        std::string req = "GET /kriddle.wasm HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        asio::write(s, asio::buffer(req), ec);
        auto t0 = Clock::now();
        std::string head;
        std::vector<char> b(static_cast<size_t>(buffer));
        size_t total = 0;
        for (;;) {
            // Never ahead of the rate.
            double due_ms = static_cast<double>(total) * 1000 / rate;
            double now_ms = msSince(t0);
            if (due_ms > now_ms) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>((due_ms - now_ms) * 1000)));
            size_t want = std::min(b.size(), static_cast<size_t>(rate / 50));
            size_t n = s.read_some(asio::buffer(b.data(), want), ec);
            if (ec) break;
            total += n;
            if (slow_want == 0) {
                head.append(b.data(), std::min(n, size_t{4096}));
                size_t at = head.find("\r\n\r\n");
                size_t cl = head.find("Content-Length: ");
                if (at != std::string::npos && cl != std::string::npos)
                    slow_want = at + 4 + std::strtoull(head.c_str() + cl + 16, nullptr, 10);
            }
            slow_got = total;
            if (slow_want && total >= slow_want) break;
        }
        slow_ms = msSince(t0);
        over = true;
    });

    // Never-reading downloads at a steady rate, each held 5 s by us (the
    // server may close it sooner).
    std::deque<std::pair<Clock::time_point, std::unique_ptr<tcp::socket>>> held;
    auto t0 = Clock::now();
    int opened = 0;
    std::string req = "GET /kriddle.wasm HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    while (!over) {
        double due = static_cast<double>(opened) * 1000 / per_second;
        double now = msSince(t0);
        if (due > now) {
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>((due - now) * 1000)));
            continue;
        }
        auto s = std::make_unique<tcp::socket>(io);
        asio::error_code ec;
        s->open(tcp::v4(), ec);
        s->set_option(asio::socket_base::receive_buffer_size(4096), ec);
        s->bind(tcp::endpoint(asio::ip::make_address(loopback(opened % 100, 3)), 0), ec);
        s->connect(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(http_port)), ec);
        if (!ec) asio::write(*s, asio::buffer(req), ec);
        held.emplace_back(Clock::now(), std::move(s));
        ++opened;
        while (!held.empty() && msSince(held.front().first) > 5000) held.pop_front();
    }
    slow.join();
    std::printf("never-reading downloads %d, %.0f a second\n", opened, opened * 1000 / std::max(1.0, msSince(t0)));
    std::printf("slow download           %zu of %zu bytes in %.1f s (%s)\n", slow_got, slow_want, slow_ms / 1000,
                slow_want && slow_got >= slow_want ? "complete" : "cut");
    return slow_want && slow_got >= slow_want ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    auto num = [&](size_t i, double dflt) { return i < a.size() ? std::atof(a[i].c_str()) : dflt; };
    if (a.size() >= 4 && a[0] == "crowd")
        return crowd(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), static_cast<int>(num(4, 1000)),
                     static_cast<int>(num(5, 256)), static_cast<int>(num(6, 100)), static_cast<int>(num(7, 1)));
    if (a.size() >= 3 && a[0] == "churn")
        return churn(a[1], std::atoi(a[2].c_str()), static_cast<int>(num(3, 100)), num(4, 100000),
                     static_cast<int>(num(5, 16384)));
    std::fprintf(stderr, "usage: kriddle_page_load crowd HOST GAME_PORT HTTP_PORT [FETCHES] [AT_ONCE] [ADDRESSES] [ROUNDS]\n"
                         "       kriddle_page_load churn HOST HTTP_PORT [PER_SECOND] [RATE] [BUFFER]\n");
    return 2;
}
