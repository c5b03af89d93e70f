// The kriddle-server executable run by a test: its stderr read line by line
// within bounded waits, signals sent to it, its exit status. The process is
// killed at the end of the test if it still runs.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ServerProcess {
    pid_t pid = -1;
    int err_fd = -1;
    std::string err;  // everything it wrote to stderr so far
    int status = -1;  // its exit status once it ended; 128 + N when killed by signal N

    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        if (pid > 0 && status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (err_fd >= 0) ::close(err_fd);
    }

    bool start(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<std::string> all = {KRIDDLE_SERVER_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        err_fd = fds[0];
        return rc == 0;
    }

    // Reads what came within `ms`; false when nothing did (or the pipe closed).
    bool readSome(int ms) {
        pollfd p{err_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char b[4096];
        ssize_t n = ::read(err_fd, b, sizeof b);
        if (n <= 0) return false;
        err.append(b, static_cast<size_t>(n));
        return true;
    }

    // Waits at most `secs` for stderr to match `re`; the first match's group 1 (or the whole match).
    bool waitFor(const std::string& re, double secs, std::string* group = nullptr) {
        std::regex r(re);
        auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            std::smatch m;
            if (std::regex_search(err, m, r)) {
                if (group) *group = m.size() > 1 ? m[1].str() : m[0].str();
                return true;
            }
            double left = secs - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (left <= 0) return false;
            if (!readSome(static_cast<int>(left * 1000) + 1) && ended(0)) {
                while (readSome(0)) {}
                return std::regex_search(err, m, r);
            }
        }
    }

    void signal(int sig) { ::kill(pid, sig); }

    // True once the process ended (within `secs`), its status in `status`.
    bool ended(double secs) {
        if (status >= 0) return true;
        auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                while (readSome(0)) {}
                return true;
            }
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() >= secs) return false;
            readSome(20);  // keeps the pipe from filling while we wait
        }
    }
};
