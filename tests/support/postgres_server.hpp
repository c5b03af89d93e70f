// A real PostgreSQL for tests: Debian's server binaries, a cluster made in a
// scratch folder, listening on 127.0.0.1 on a port the kernel picked, run as
// the `postgres` user when the test runs as root (PostgreSQL refuses root).
// Stopped and removed at the end; stop() and start() in between take it
// away and bring it back with its data.
#pragma once

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

struct PostgresServer {
    std::string bin;   // the folder of initdb, pg_ctl, psql
    std::string dir;   // scratch folder: data/, the socket, the log
    std::string as;    // "setpriv ... " when root, else ""
    int port = 0;
    std::string why_not;  // set when PostgreSQL cannot run here

    PostgresServer() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto& v : fs::directory_iterator("/usr/lib/postgresql", ec)) {
            if (fs::exists(v.path() / "bin/initdb") && v.path().string() + "/bin" > bin) bin = v.path().string() + "/bin";
        }
        if (bin.empty() || !fs::exists(bin + "/psql") || !fs::exists(bin + "/pg_ctl")) {
            why_not = "PostgreSQL is not installed (Debian postgresql, scripts/packages-fleet.txt)";
            return;
        }
        char tmpl[] = "/tmp/kriddle-pg-XXXXXX";
        if (!mkdtemp(tmpl)) {
            why_not = "no scratch folder";
            return;
        }
        dir = tmpl;
        if (geteuid() == 0) {
            as = "setpriv --reuid=postgres --regid=postgres --clear-groups ";
            if (run("chown postgres: " + dir) != 0) {
                why_not = "no postgres user to run PostgreSQL as";
                return;
            }
        }
        if (run(as + bin + "/initdb -D " + dir + "/data -U kriddle -A trust -E UTF8 --no-sync >" + dir + "/initdb.log 2>&1") != 0) {
            why_not = "initdb failed (see " + dir + "/initdb.log)";
            return;
        }
        for (int tries = 0; tries < 3 && !start(); ++tries) {
        }
        if (!up) why_not = "PostgreSQL did not start (see " + dir + "/log)";
    }
    ~PostgresServer() {
        if (up) stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    bool ok() const { return why_not.empty(); }
    std::string url(const std::string& db = "postgres") const {
        return "postgresql://kriddle@127.0.0.1:" + std::to_string(port) + "/" + db;
    }

    // Starts it (again); on a port of its own the first time, the same one after.
    bool start() {
        if (port == 0 || !up_once) port = freePort();
        std::string opts = "-k " + dir + " -h 127.0.0.1 -p " + std::to_string(port) + " -c fsync=off";
        up = run(as + bin + "/pg_ctl -D " + dir + "/data -l " + dir + "/log -w -t 60 -o '" + opts + "' start >/dev/null 2>&1") == 0;
        up_once = up_once || up;
        return up;
    }
    // A fast shutdown: its clients are disconnected at once.
    bool stop() {
        up = false;
        return run(as + bin + "/pg_ctl -D " + dir + "/data -m fast -w -t 60 stop >/dev/null 2>&1") == 0;
    }

    // One SQL command through psql; its rows, fields separated by '|', one line each.
    std::string sql(const std::string& q, const std::string& db = "postgres") const {
        std::string cmd = bin + "/psql -X -q -A -t -h 127.0.0.1 -p " + std::to_string(port) + " -U kriddle -d " + db +
                          " -c \"" + q + "\" 2>&1";
        std::string out;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            std::array<char, 512> b{};
            while (fgets(b.data(), b.size(), f)) out += b.data();
            pclose(f);
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

private:
    bool up = false, up_once = false;

    static int run(const std::string& cmd) { return std::system(cmd.c_str()); }
    static int freePort() {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        int p = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            p = ntohs(a.sin_port);
        ::close(s);
        return p;
    }
};
