// A real redis-server for a test: on a free loopback port, in a folder of its
// own, started and stopped by the test (and stopped when it ends), with a
// plain blocking client for the test's own checks.
#pragma once

#include <hiredis/hiredis.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fleet_support.hpp"

struct RedisServer {
    pid_t pid = -1;
    int port = 0;
    std::filesystem::path dir;

    RedisServer() {
        char tmpl[] = "/tmp/kriddle-redis-XXXXXX";
        if (char* d = ::mkdtemp(tmpl)) dir = d;
    }
    ~RedisServer() {
        stop();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    static bool available() { return haveProgram("redis-server"); }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port); }

    // Starts it (again on the same port once it has run), ready to answer.
    bool start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (port == 0 || attempt > 0) port = freeLoopbackPort();
            if (launch() && waitUntil([&] { return ping() || !running(); }, 10000) && ping()) return true;
            stop();  // most likely the port was taken meanwhile: another
        }
        return false;
    }

    bool launch() {
        std::string p = std::to_string(port), d = dir.string(), logf = (dir / "redis.log").string();
        pid = ::fork();
        if (pid == 0) {
            ::execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
                     "--appendonly", "no", "--dir", d.c_str(), "--logfile", logf.c_str(), "--daemonize", "no",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid > 0;
    }

    bool running() {
        if (pid <= 0) return false;
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    void signal(int sig) {
        if (pid > 0) ::kill(pid, sig);
    }

    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // One command on a fresh connection; the reply's text ("" for nil).
    // Redis's silence is no answer, not "no key": a slow answer (a loaded
    // machine) is waited for, trying again on a fresh connection, for up to
    // 30 s; past that it says so on stderr and the text is "(no answer)",
    // which is no value a check wants and which no check for a gone key
    // takes. Only `insist` false gives up after one try (the start's "is
    // it up yet?").
    std::string command(const std::function<redisReply*(redisContext*)>& f, bool* ok = nullptr,
                        bool insist = true) const {
        timeval tv{2, 0};
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            redisContext* c = redisConnectWithTimeout("127.0.0.1", port, tv);
            redisReply* r = nullptr;
            if (c && !c->err) {
                redisSetTimeout(c, tv);
                r = f(c);
            }
            std::string out;
            bool good = false;
            if (r) {
                good = r->type != REDIS_REPLY_ERROR;
                if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) out.assign(r->str, r->len);
                if (r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
                freeReplyObject(r);
            }
            if (c) redisFree(c);
            if (r || !insist || std::chrono::steady_clock::now() > give_up) {
                if (ok) *ok = good;
                if (!r && insist) {
                    std::fprintf(stderr, "redis test client: no answer from port %d in 30 s\n", port);
                    return "(no answer)";
                }
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    bool ping() const {
        return command([](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "PING")); }, nullptr, false) ==
               "PONG";
    }
    std::string get(const std::string& key) const {
        return command([&](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "GET %s", key.c_str())); });
    }
    long long pttl(const std::string& key) const {
        std::string s = command([&](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "PTTL %s", key.c_str())); });
        return s.empty() || s == "(no answer)" ? -10 : std::atoll(s.c_str());
    }
    // The keys matching `pattern` (Redis's glob), read with SCAN.
    std::vector<std::string> keys(const std::string& pattern) const {
        std::vector<std::string> out;
        std::string cursor = "0";
        do {
            std::string next;
            command([&](redisContext* c) {
                auto* r = static_cast<redisReply*>(
                    redisCommand(c, "SCAN %s MATCH %s COUNT 1000", cursor.c_str(), pattern.c_str()));
                if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 2) {
                    next.assign(r->element[0]->str, r->element[0]->len);
                    for (size_t i = 0; i < r->element[1]->elements; ++i)
                        out.emplace_back(r->element[1]->element[i]->str, r->element[1]->element[i]->len);
                }
                return r;
            });
            cursor = next;
        } while (!cursor.empty() && cursor != "0");
        return out;
    }
    bool set(const std::string& key, const std::string& value, int ttl_ms) const {
        bool ok = false;
        command([&](redisContext* c) {
            return static_cast<redisReply*>(redisCommand(c, "SET %s %s PX %d", key.c_str(), value.c_str(), ttl_ms));
        }, &ok);
        return ok;
    }
};

// What became of keys, as Redis tells it (keyspace notifications): "del"
// for a key deleted, "expired" for one whose time ran out. Subscribed from
// its making on, so that what happens after it is all heard.
struct RedisKeyEvents {
    redisContext* c = nullptr;

    explicit RedisKeyEvents(const RedisServer& redis) {
        bool ok = false;
        redis.command([](redisContext* k) {
            return static_cast<redisReply*>(redisCommand(k, "CONFIG SET notify-keyspace-events Egx"));
        }, &ok);
        if (!ok) std::fprintf(stderr, "redis test client: keyspace notifications could not be turned on\n");
        timeval tv{2, 0};
        c = redisConnectWithTimeout("127.0.0.1", redis.port, tv);
        if (!c || c->err) return;
        auto* r = static_cast<redisReply*>(redisCommand(c, "SUBSCRIBE __keyevent@0__:del __keyevent@0__:expired"));
        if (r) freeReplyObject(r);
        // The second subscription's confirmation: from here every event comes.
        void* more = nullptr;
        if (redisGetReply(c, &more) == REDIS_OK && more) freeReplyObject(more);
    }
    ~RedisKeyEvents() {
        if (c) redisFree(c);
    }
    RedisKeyEvents(const RedisKeyEvents&) = delete;
    RedisKeyEvents& operator=(const RedisKeyEvents&) = delete;

    // The next event for `key` within `ms`: "del", "expired", or "" for none.
    std::string next(const std::string& key, int ms) {
        if (!c || c->err) return "";
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return "";
            timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
            redisSetTimeout(c, tv);
            void* got = nullptr;
            if (redisGetReply(c, &got) != REDIS_OK || !got) return "";
            auto* r = static_cast<redisReply*>(got);
            std::string event;
            // ["message", channel, key]
            if (r->type == REDIS_REPLY_ARRAY && r->elements == 3 && std::string(r->element[2]->str, r->element[2]->len) == key) {
                std::string channel(r->element[1]->str, r->element[1]->len);
                event = channel.substr(channel.rfind(':') + 1);
            }
            freeReplyObject(r);
            if (!event.empty()) return event;
        }
    }
};
