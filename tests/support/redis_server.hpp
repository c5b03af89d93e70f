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
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

    // One command on a fresh connection; the reply's text ("" for nil or no answer).
    std::string command(const std::function<redisReply*(redisContext*)>& f, bool* ok = nullptr) const {
        timeval tv{0, 500000};
        redisContext* c = redisConnectWithTimeout("127.0.0.1", port, tv);
        std::string out;
        bool good = false;
        if (c && !c->err) {
            redisSetTimeout(c, tv);
            if (auto* r = f(c)) {
                good = r->type != REDIS_REPLY_ERROR;
                if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) out.assign(r->str, r->len);
                if (r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
                freeReplyObject(r);
            }
        }
        if (c) redisFree(c);
        if (ok) *ok = good;
        return out;
    }
    bool ping() const { return command([](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "PING")); }) == "PONG"; }
    std::string get(const std::string& key) const {
        return command([&](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "GET %s", key.c_str())); });
    }
    long long pttl(const std::string& key) const {
        std::string s = command([&](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "PTTL %s", key.c_str())); });
        return s.empty() ? -10 : std::atoll(s.c_str());
    }
    bool set(const std::string& key, const std::string& value, int ttl_ms) const {
        bool ok = false;
        command([&](redisContext* c) {
            return static_cast<redisReply*>(redisCommand(c, "SET %s %s PX %d", key.c_str(), value.c_str(), ttl_ms));
        }, &ok);
        return ok;
    }
};
