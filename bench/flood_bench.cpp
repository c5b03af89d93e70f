// The headless client against a hostile game server on loopback: the real
// Main on the fake platform with the machine's clock, paced at 60 frames a
// second, while the server (a thread of this program) streams valid messages
// as fast as a rate allows and answers every ping in order behind them.
// Reported: frames a second, the slowest frame, pongs that came back and the
// socket's backlog at its largest.
//
//   Flood/food:        "f" food messages at 150 MB/s
//   Flood/headpoints:  new head points ("G") on four snakes of the largest
//                      body the client keeps, the player's own among them, at 150 MB/s
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/game_fixture.hpp"
#include "support/msg_writer.hpp"

namespace {

// Resident memory of the process, KiB.
double rssKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

using server_messages::Bytes;
using server_messages::Msg;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 150e6;       // bytes a second
constexpr double kSeconds = 5;        // measured per run
constexpr int kBody = 2048;           // the client's body cap

enum class Kind { food, headpoints };

class Flooder {
public:
    explicit Flooder(Kind kind) : kind_(kind) {
        lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        ::setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lfd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Flooder() {
        stop = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
        ::close(lfd_);
    }

    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0}, pings{0};

private:
    void run() {
        while (!stop && fd_ < 0) {
            fd_ = ::accept4(lfd_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd_ < 0) return;
        int one = 1, buf = 64 * 1024;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
        // The set-up (version 8: two-byte headers after it) and the world.
        queue(server_messages::packet(server_messages::setup(8).b, 4));
        int snakes = kind_ == Kind::headpoints ? 4 : 1;
        for (int k = 0; k < snakes; ++k)
            queue(server_messages::packet(server_messages::snakeAdd(server_messages::straightSnake(1 + k, 20000 + 300 * k, 20000, kBody)).b, 2));
        // One second's worth of the stream, cut in the same messages again and again.
        // Every packet of the stream has the same size, so the slices below
        // end on packet ends and a pong never lands inside a packet.
        Bytes chunk;
        size_t ps = 0;
        for (int i = 0; chunk.size() < 256 * 1024; ++i) {
            Msg m = kind_ == Kind::food ? server_messages::food('f', 1, 1000 + i % 5000, 1000 + (i / 5000) % 5000, 5)
                                        : Msg('G').u16(1 + i % snakes).u8(i % 2 ? 138 : 118).u8(128);
            Bytes p = server_messages::packet(m.b, 2);
            ps = p.size();
            chunk.insert(chunk.end(), p.begin(), p.end());
        }
        const size_t slice = (16384 / ps) * ps;
        auto t0 = Clock::now();
        size_t pos = 0;
        uint8_t in[4096];
        Bytes inbox;
        while (!stop) {
            // Pings in, each answered in order behind what is already queued.
            ssize_t k = ::recv(fd_, in, sizeof in, 0);
            if (k > 0) inbox.insert(inbox.end(), in, in + k);
            size_t at = 0;
            auto wide = [&](size_t i) { return i < inbox.size(); };
            // The login has a 4-byte header, everything after it 2 bytes.
            while (true) {
                size_t w = login_seen_ ? 2 : 4;
                if (!wide(at + w - 1)) break;
                size_t len = 0;
                for (size_t i = 0; i < w; ++i) len = len << 8 | inbox[at + i];
                if (!wide(at + w + len - 1) && len > 0) break;
                if (login_seen_ && len == 1 && inbox[at + w] == 251) {
                    ++pings;
                    queue(server_messages::packet(Msg('p').b, 2));
                }
                login_seen_ = true;
                at += w + len;
            }
            inbox.erase(inbox.begin(), inbox.begin() + static_cast<ptrdiff_t>(at));
            // The flood, held to the rate.
            double due = std::chrono::duration<double>(Clock::now() - t0).count() * kRate;
            while (out_.size() < 64 * 1024 && static_cast<double>(sent + out_.size()) < due) {
                size_t take = std::min(chunk.size() - pos, slice);
                out_.insert(out_.end(), chunk.begin() + static_cast<ptrdiff_t>(pos),
                            chunk.begin() + static_cast<ptrdiff_t>(pos + take));
                pos = (pos + take) % chunk.size();
            }
            if (!out_.empty()) {
                ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    out_.erase(out_.begin(), out_.begin() + n);
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the client holds back
                }
            }
        }
    }
    void queue(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

    Kind kind_;
    int lfd_ = -1, fd_ = -1;
    bool login_seen_ = false;
    Bytes out_;  // queued whole packets, sent as the socket takes them
    std::thread thread_;
};

void BM_Flood(benchmark::State& state, Kind kind) {
    for (auto _ : state) {
        Flooder server(kind);
        FakePlatform fp;
        fp.real_clock = true;
        Shell shell{fp};
        Main m{fp, shell, true, false, true};
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        int refused = 0;
        {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t n = sizeof a;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
            refused = ntohs(a.sin_port);
            ::close(s);
        }
        m.net.ping_port = refused;
        std::string dir = "a";
        auto put = [&](int byte) {
            dir += static_cast<char>('a' + ((byte >> 4) & 15));
            dir += static_cast<char>('a' + (byte & 15));
        };
        for (int b : {127, 0, 0, 1}) put(b);
        for (int sh : {16, 8, 0}) put(((server.port - 10) >> sh) & 255);
        for (int sh : {16, 8, 0}) put((50 >> sh) & 255);
        put(0);
        m.net.readDirectory(dir);

        const double frame_ms = 1000.0 / 60;
        auto frame = [&] {
            fp.poll_net();
            fp.run_due();
            fp.deliver_root();
            m.frame();
        };
        for (int i = 0; i < 30; ++i) frame();
        m.screens.play_button.clicked();
        auto start = Clock::now();
        while (!m.net.connected && Clock::now() - start < std::chrono::seconds(3)) frame();

        size_t frames = 0, pongs = 0, backlog = 0;
        double slowest = 0, msg_ms = 0;
        size_t pings0 = server.pings;
        double rss0 = rssKiB(), rss_mid = 0;
        auto t0 = Clock::now();
        double next = fp.now();
        while (std::chrono::duration<double>(Clock::now() - t0).count() < kSeconds && m.net.connected) {
            double a = fp.now();
            frame();
            slowest = std::max(slowest, fp.now() - a);
            msg_ms += m.net.message_ms;
            ++frames;
            if (m.net.game_socket) backlog = std::max(backlog, m.net.game_socket->backlog());
            if (frames == 60) rss_mid = rssKiB();
            next += frame_ms;
            double t = fp.now();
            if (next < t - 4 * frame_ms) next = t;
            if (next > t) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - t));
        }
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // A ping goes out only once the one before was answered.
        pongs = server.pings > pings0 ? server.pings - pings0 : 0;
        state.counters["fps"] = frames / secs;
        state.counters["slowest_frame_ms"] = slowest;
        state.counters["pongs_per_s"] = pongs / secs;
        state.counters["sent_MB_per_s"] = server.sent / secs / 1e6;
        state.counters["backlog_max_KiB"] = backlog / 1024.0;
        // Memory after the first second and growth over the rest: flat when bounded.
        state.counters["rss_growth_KiB"] = rssKiB() - rss_mid;
        state.counters["rss_first_s_KiB"] = rss_mid - rss0;
        state.counters["connected"] = m.net.connected;
        state.counters["pings_seen"] = static_cast<double>(server.pings);
        state.counters["msg_ms_per_frame"] = frames ? msg_ms / frames : 0;
        server.stop = true;
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Flood, food, Kind::food)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Flood, headpoints, Kind::headpoints)->Iterations(1)->Unit(benchmark::kMillisecond);
