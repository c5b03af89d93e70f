#!/usr/bin/env python3
"""The fleet as hosts: three arena hosts, each a network namespace with its
own address on one bridge and two arenas (the first owning the ping port),
Redis and PostgreSQL from Debian on a fourth, the players on a fifth. Every
process is started, watched and stopped here; every wait is bounded.

Without root (no namespaces) the same scenarios run with the hosts on
loopback addresses 127.0.1.x and ports the kernel picked.

Usage: fleet_test.py BUILD_DIR     (exit 77: skipped, a server is not installed)
"""
import ctypes
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "krfl%d" % os.getpid()   # every namespace and link of this run
SUBNET = "10.99.0"                # inside this run's own namespaces only
START = time.monotonic()
libc = ctypes.CDLL("libc.so.6", use_errno=True)
CLONE_NEWNET = 0x40000000
PR_SET_PDEATHSIG = 1

results = []      # (name, ok, detail)
figures = []      # (name, value)


def log(text):
    print("[%6.1f s] %s" % (time.monotonic() - START, text), flush=True)


def check(name, ok, detail="", why=""):
    """One scenario's outcome; `detail` always shown, `why` (a process's last lines) only when it failed."""
    results.append((name, bool(ok), detail))
    log(("ok: " if ok else "FAILED: ") + name + (" (" + detail + ")" if detail else ""))
    if not ok and why:
        print(why, flush=True)
    return ok


def figure(name, value):
    figures.append((name, value))
    log("figure: %s: %s" % (name, value))


def wait_for(pred, timeout, step=0.02):
    """pred() until true or `timeout` seconds; the seconds it took, or None."""
    t0 = time.monotonic()
    while True:
        if pred():
            return time.monotonic() - t0
        if time.monotonic() - t0 > timeout:
            return None
        time.sleep(step)


def die_with_parent():
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


# ---- processes ---------------------------------------------------------------------

class Proc:
    """One process of the test, its output lines kept with the time they came."""
    everyone = []

    def __init__(self, name, argv, stdin=False, env=None):
        self.name = name
        self.lines = []  # (monotonic time, text)
        self.cv = threading.Condition()
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  errors="replace", preexec_fn=die_with_parent, env=env)
        Proc.everyone.append(self)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            with self.cv:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.cv.notify_all()

    def find(self, pattern, after=0.0):
        r = re.compile(pattern)
        with self.cv:
            for t, l in self.lines:
                if t >= after and r.search(l):
                    return t, l
        return None

    def wait_line(self, pattern, timeout, after=0.0):
        """The first line matching `pattern` (since `after`), waiting at most `timeout` s; (time, line) or None."""
        end = time.monotonic() + timeout
        r = re.compile(pattern)
        with self.cv:
            while True:
                for t, l in self.lines:
                    if t >= after and r.search(l):
                        return t, l
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cv.wait(min(left, 0.1))

    def say(self, text):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()

    def signal(self, sig):
        if self.p.poll() is None:
            self.p.send_signal(sig)

    def stop(self, timeout=10):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(timeout)
            except subprocess.TimeoutExpired:
                self.p.kill()
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def tail(self, n=15):
        with self.cv:
            return "\n".join("    " + l for _, l in self.lines[-n:])


# ---- the network: namespaces on a bridge, or loopback addresses -------------------

def sh(*argv, ok=False):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0 and not ok:
        raise RuntimeError("%s: %s" % (" ".join(argv), r.stderr.strip()))
    return r.stdout


class Host:
    def __init__(self, name, addr, ns):
        self.name, self.addr, self.ns = name, addr, ns

    def argv(self, argv):
        return (["ip", "netns", "exec", self.ns] if self.ns else []) + argv

    def run_here(self, fn):
        """fn() on a thread inside this host's namespace (its sockets are the host's)."""
        if not self.ns:
            return fn()
        box = {}

        def body():
            fd = os.open("/run/netns/" + self.ns, os.O_RDONLY)
            try:
                if libc.setns(fd, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns")
                box["r"] = fn()
            except Exception as e:  # noqa: BLE001 - handed to the caller
                box["e"] = e
            finally:
                os.close(fd)
        t = threading.Thread(target=body)
        t.start()
        t.join()
        if "e" in box:
            raise box["e"]
        return box["r"]


def sweep_stale():
    """Namespaces left by an earlier run of this test that was killed (its pid is gone)."""
    for line in sh("ip", "netns", "list", ok=True).splitlines():
        name = line.split()[0] if line.split() else ""
        m = re.match(r"krfl(\d+)-", name)
        if not m or os.path.exists("/proc/%s" % m.group(1)):
            continue
        for pid in sh("ip", "netns", "pids", name, ok=True).split():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        sh("ip", "netns", "del", name, ok=True)


class Net:
    def __init__(self):
        self.namespaces = []
        self.hosts = {}
        self.isolated = False

    def make(self):
        names = ["h1", "h2", "h3", "db", "players"]
        if os.geteuid() == 0 and shutil.which("ip"):
            try:
                sweep_stale()
                sw = PREFIX + "-sw"
                self._ns(sw)
                sh("ip", "-n", sw, "link", "add", "br0", "type", "bridge")
                sh("ip", "-n", sw, "link", "set", "br0", "up")
                for i, n in enumerate(names, 1):
                    ns = "%s-%s" % (PREFIX, n)
                    self._ns(ns)
                    sh("ip", "link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", "p%d" % i, "netns", sw)
                    sh("ip", "-n", ns, "addr", "add", "%s.%d/24" % (SUBNET, i), "dev", "eth0")
                    sh("ip", "-n", ns, "link", "set", "eth0", "up")
                    sh("ip", "-n", ns, "link", "set", "lo", "up")
                    sh("ip", "-n", sw, "link", "set", "p%d" % i, "master", "br0", "up")
                    self.hosts[n] = Host(n, "%s.%d" % (SUBNET, i), ns)
                self.isolated = True
                log("hosts: network namespaces %s-* on a bridge, %s.1 to %s.%d" % (PREFIX, SUBNET, SUBNET, len(names)))
                return
            except (RuntimeError, OSError) as e:
                log("namespaces cannot be made here (%s)" % e)
                self.remove()
        else:
            log("namespaces cannot be made here (not root)")
        base = 10 + os.getpid() % 200
        for i, n in enumerate(names):
            self.hosts[n] = Host(n, "127.0.1.%d" % (base + i), None)
        log("hosts: loopback addresses 127.0.1.%d to 127.0.1.%d" % (base, base + len(names) - 1))

    def _ns(self, ns):
        sh("ip", "netns", "add", ns)
        self.namespaces.append(ns)

    def remove(self):
        for ns in reversed(self.namespaces):
            for pid in sh("ip", "netns", "pids", ns, ok=True).split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
            sh("ip", "netns", "del", ns, ok=True)
        self.namespaces = []

    def port(self, host, fixed):
        """`fixed` inside a namespace of ours; on loopback a port the kernel gives on that address."""
        if self.isolated:
            return fixed
        import socket
        s = socket.socket()
        s.bind((host.addr, 0))
        p = s.getsockname()[1]
        s.close()
        return p


# ---- the server list -----------------------------------------------------------------

def shift_increment():
    with open(os.path.join(BUILD, "generated", "build_settings.hpp")) as f:
        m = re.search(r"directory_shift = (\d+)", f.read())
    return int(m.group(1)) if m else 0


SHIFT = None


def decode_list(text):
    """[(ip, port, activity, cluster)] of a server list: 'a', then 22 shifted letters per server."""
    inc = SHIFT % 26
    shift = 0
    nibbles = []
    for c in text.strip()[1:]:
        nibbles.append((ord(c) - 97 - shift) % 26)
        shift = (shift + inc) % 26
    b = [(nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles) - 1, 2)]
    out = []
    for i in range(0, len(b) - 10, 11):
        r = b[i:i + 11]
        out.append(("%d.%d.%d.%d" % tuple(r[:4]), (r[4] << 16 | r[5] << 8 | r[6]) + 10,
                    r[7] << 16 | r[8] << 8 | r[9], r[10]))
    return out


# ---- the fleet -----------------------------------------------------------------------

class Fleet:
    def __init__(self, net, work):
        self.net, self.work = net, work
        self.db = net.hosts["db"]
        self.players = net.hosts["players"]
        self.redis = self.pg = None
        self.redis_port = net.port(self.db, 6379)
        self.pg_port = net.port(self.db, 5432)
        self.password = "fleet-" + os.urandom(6).hex()
        self.arenas = {}   # name -> dict(host, game, http, ping, proc)
        self.pg_bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        self.as_postgres = ["setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups"] \
            if os.geteuid() == 0 else []
        self.pgpass = os.path.join(work, "pgpass")
        self.ping_port = None

    # Redis
    def start_redis(self):
        self.redis = Proc("redis", self.db.argv(["redis-server", "--bind", self.db.addr, "--port", str(self.redis_port),
                                                 "--save", "", "--appendonly", "no", "--protected-mode", "no"]))
        return self.redis.wait_line(r"Ready to accept connections", 20) is not None

    def stop_redis(self):
        self.redis.stop()

    # PostgreSQL: a cluster of the test's own, run as the postgres user, a password for the arenas
    def init_pg(self):
        d = os.path.join(self.work, "pg")
        os.makedirs(d)
        with open(os.path.join(d, "pw"), "w") as f:
            f.write(self.password + "\n")
        if self.as_postgres:
            sh("chown", "-R", "postgres:", d)
        sh(*(self.as_postgres + [self.pg_bin + "/initdb", "-D", d + "/data", "-U", "kriddle", "--pwfile", d + "/pw",
                                 "-A", "scram-sha-256", "-E", "UTF8", "--no-sync"]))
        with open(d + "/data/pg_hba.conf", "w") as f:
            f.write("local all all scram-sha-256\nhost all all 0.0.0.0/0 scram-sha-256\n")
        with open(self.pgpass, "w") as f:
            f.write("*:*:*:kriddle:%s\n" % self.password)
        os.chmod(self.pgpass, 0o600)
        self.pg_dir = d

    def start_pg(self):
        self.pg = Proc("postgres", self.db.argv(self.as_postgres + [
            self.pg_bin + "/postgres", "-D", self.pg_dir + "/data", "-k", self.pg_dir, "-h", self.db.addr,
            "-p", str(self.pg_port), "-c", "fsync=off"]))
        return self.pg.wait_line(r"ready to accept connections", 60) is not None

    def stop_pg(self):
        self.pg.signal(signal.SIGINT)  # a fast shutdown: its clients are cut off at once
        try:
            self.pg.p.wait(30)
        except subprocess.TimeoutExpired:
            self.pg.p.kill()

    def sql(self, q):
        env = dict(os.environ, PGPASSFILE=self.pgpass)
        r = subprocess.run(self.db.argv([self.pg_bin + "/psql", "-X", "-q", "-A", "-t", "-h", self.db.addr,
                                         "-p", str(self.pg_port), "-U", "kriddle", "-d", "postgres", "-c", q]),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=20)
        return r.stdout.strip()

    def records_url(self, with_password):
        user = "kriddle:%s" % self.password if with_password else "kriddle"
        return "postgresql://%s@%s:%d/postgres" % (user, self.db.addr, self.pg_port)

    # arenas: h1a, h1b, h2a, ... the first of each host owns the ping port
    def plan(self):
        for hn in ("h1", "h2", "h3"):
            h = self.net.hosts[hn]
            for j, suffix in enumerate("ab"):
                self.arenas[hn + suffix] = {"host": h, "cluster": int(hn[1]), "game": self.net.port(h, 8090 + j),
                                            "http": self.net.port(h, 8080 + j),
                                            "ping": None if j else True, "proc": None}
        if self.net.isolated:
            self.ping_port = 81
        else:
            import socket
            self.ping_port = self.net.port(self.net.hosts["h1"], 0)
        for a in self.arenas.values():
            a["ping"] = self.ping_port if a["ping"] else self.net.port(a["host"], 8181)

    def start_arena(self, name):
        a = self.arenas[name]
        h = a["host"]
        # One arena has the password in its URL (its log must mask it); the others read it from PGPASSFILE.
        argv = h.argv([os.path.join(BUILD, "kriddle-server"), "--bind", h.addr, "--public-address", h.addr,
                       "--port", str(a["game"]), "--http-port", str(a["http"]), "--ping-port", str(a["ping"]),
                       "--cluster", str(a["cluster"]), "--registry", "redis://%s:%d" % (self.db.addr, self.redis_port),
                       "--records", self.records_url(name == "h1a"), "--arena", "3000", "--bots", "2",
                       "--drain-seconds", "5", "--log", "--test-commands"])
        env = dict(os.environ, PGPASSFILE=self.pgpass)
        a["proc"] = Proc(name, argv, stdin=True, env=env)
        return a["proc"].wait_line(r"HTTP port \d+", 20) is not None

    def list_of(self, arena):
        """The server list arena `arena` serves, as seen from the players' host; None when it does not answer."""
        a = self.arenas[arena]
        url = "http://%s:%d/i33628.txt" % (a["host"].addr, a["http"])

        def get():
            try:
                with urllib.request.urlopen(url, timeout=2) as r:
                    return decode_list(r.read().decode("latin-1"))
            except OSError:
                return None
        return self.players.run_here(get)

    def listed(self, arena, via):
        a = self.arenas[arena]
        lst = self.list_of(via) or []
        return any(ip == a["host"].addr and port == a["game"] for ip, port, _, _ in lst)

    def full_list(self, via):
        lst = self.list_of(via) or []
        want = {(a["host"].addr, a["game"]) for a in self.arenas.values()}
        return want <= {(ip, port) for ip, port, _, _ in lst}

    def player(self, arena, nick, victory=""):
        a = self.arenas[arena]
        argv = self.players.argv([sys.executable, os.path.join(HERE, "fleet_player.py"), a["host"].addr,
                                  str(a["game"]), nick, "--seconds", "600"] + (["--victory", victory] if victory else []))
        p = Proc("player " + nick, argv)
        p.nick = nick
        return p

    def stop_all(self):
        for p in reversed(Proc.everyone):
            if p is self.pg:
                self.stop_pg()
            elif p.p.poll() is None:
                p.p.kill()
                p.p.wait(5)


# ---- what a player saw -----------------------------------------------------------------

def events(p, ev=None, after=0.0):
    out = []
    with p.cv:
        for t, l in p.lines:
            if t < after or not l.startswith("{"):
                continue
            try:
                e = json.loads(l)
            except ValueError:
                continue
            if ev is None or e.get("ev") == ev:
                out.append(e)
    return out


def told(p, nick, msg=None, after=0.0):
    """When player p was first told (after `after`) that `nick` is the day's longest (with `msg`); or None."""
    for e in events(p, "longest", after):
        if e["nick"] == nick and (msg is None or e["msg"] == msg):
            return e["t"]
    return None


def msgs(p):
    a = events(p, "alive")
    return a[-1]["msgs"] if a else 0


def playing_on(ps, seconds):
    """Every player in ps gets messages through `seconds`."""
    before = {id(p): msgs(p) for p in ps}
    time.sleep(seconds)
    return [p.nick for p in ps if msgs(p) <= before[id(p)] or events(p, "closed")]


def p95(xs):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(0.95 * (len(xs) - 1))))]


# ---- the scenarios ---------------------------------------------------------------------

def scenarios(fleet):
    names = list(fleet.arenas)
    # All six listed within 2 s of the last one's start.
    t_started = time.monotonic()
    for n in names:
        if not check("arena %s starts" % n, fleet.start_arena(n), why=fleet.arenas[n]["proc"].tail(5)):
            return
    t_up = max(fleet.arenas[n]["proc"].find(r"HTTP port")[0] for n in names)
    took = wait_for(lambda: all(fleet.full_list(v) for v in ("h1a", "h2a", "h3a")), 10, 0.05)
    full_at = time.monotonic() - t_up if took is not None else None
    check("every host's list names all six arenas within 2 s", full_at is not None and full_at <= 2.0,
          "%.2f s after the last arena started" % full_at if full_at is not None else "not in 10 s")
    log("arenas up in %.1f s" % (t_up - t_started))
    for n in names:
        fleet.arenas[n]["proc"].wait_line(r"records: connected", 20)
    leak = [n for n in names if fleet.arenas[n]["proc"].find(re.escape(fleet.password))]
    check("no log line holds the database password", not leak and fleet.arenas["h1a"]["proc"].find(r"kriddle:\*\*\*@"),
          "in " + ", ".join(leak) if leak else "")

    # The real client, headless, given each host's list, joins an arena.
    clients = []
    for hn in ("h1", "h2", "h3"):
        a = fleet.arenas[hn + "a"]
        d = os.path.join(fleet.work, "client-" + hn)
        clients.append((hn, Proc("client " + hn, fleet.players.argv([
            os.path.join(BUILD, "kriddle"), "--headless", "--data-dir", d, "--play", "online", "--nick", "fleet" + hn,
            "--content-host", "%s:%d" % (a["host"].addr, a["http"]), "--ping-port", str(fleet.ping_port),
            "--frames", "600", "--log"]))))
    for hn, c in clients:
        check("the headless client given %s's list joins an arena" % hn, c.wait_line(r"^message a ", 40) is not None,
              why=c.tail(5))
    for _, c in clients:
        c.stop()

    # A player on every arena, watching the day's longest.
    watchers = {n: fleet.player(n, "watch" + n) for n in names}
    for n, w in watchers.items():
        if not check("a player joins %s" % n, w.wait_line(r'"ev": "setup"', 20), why=w.tail(5)):
            return

    # Two arenas race to set the day's record.
    r1 = fleet.player("h1a", "racer1", victory="racer1 was here")
    r2 = fleet.player("h2a", "racer2", victory="racer2 was here")
    for r in (r1, r2):
        r.wait_line(r'"ev": "setup"', 20)
    fleet.arenas["h1a"]["proc"].say("die racer1 100")
    fleet.arenas["h2a"]["proc"].say("die racer2 140")
    ok = wait_for(lambda: all(told(w, "racer2", "racer2 was here") for w in watchers.values()), 10)
    row = fleet.sql("SELECT convert_from(nick, 'UTF8') || '|' || convert_from(msg, 'UTF8') FROM longest")
    check("two arenas racing leave one record, the longer, with its holder's message", ok is not None and
          row == "racer2|racer2 was here", "row %r" % row)
    refused = fleet.arenas["h1a"]["proc"].wait_line(r'victory message of "racer1" refused', 5)
    check("the shorter racer's message is refused", refused is not None)

    # A record set on host 1 reaches the players of every host; host 3's within 2 s.
    far = fleet.player("h1b", "far1")
    far.wait_line(r'"ev": "setup"', 20)
    fleet.arenas["h1b"]["proc"].say("die far1 200")
    died = fleet.arenas["h1b"]["proc"].wait_line(r"test: far1 died", 5)
    wait_for(lambda: all(told(w, "far1") for w in watchers.values()), 10)
    if died:
        lat = {n: told(w, "far1") - died[0] for n, w in watchers.items() if told(w, "far1")}
        h3 = max(lat.get("h3a", 99), lat.get("h3b", 99))
        check("a record set on host 1 reaches the players on host 3 within 2 s", h3 <= 2.0, "%.3f s" % h3)
        if len(lat) == len(watchers):
            figure("new record to every player's screen (6 arenas, 3 hosts)", "%.0f ms" % (max(lat.values()) * 1000))
    else:
        check("a record set on host 1 reaches the players on host 3 within 2 s", False, "the record was not set")

    # PostgreSQL stopped: the games go on; the record set meanwhile is stored when it is back.
    fleet.stop_pg()
    pat = fleet.player("h2b", "patient", victory="worth the wait")
    pat.wait_line(r'"ev": "setup"', 20)
    fleet.arenas["h2b"]["proc"].say("die patient 300")
    stalled = playing_on(list(watchers.values()), 2.0)
    check("with PostgreSQL stopped every game goes on", not stalled, "stalled: %s" % stalled)
    fleet.start_pg()
    back_line = fleet.pg.find(r"ready to accept connections")
    t_back = back_line[0] if back_line else time.monotonic()  # when it took connections again
    stored = wait_for(lambda: fleet.sql("SELECT convert_from(nick, 'UTF8') FROM longest") == "patient", 20, 0.2)
    reach = wait_for(lambda: told(watchers["h3b"], "patient", "worth the wait"), 10)
    check("the record set while PostgreSQL was away is written when it returns", stored is not None and reach is not None,
          "stored %.1f s after its return" % (time.monotonic() - t_back) if stored is not None else "not stored")

    # Redis stopped for 10 s: the games go on; every arena back in the list within 2 s of its return.
    fleet.stop_redis()
    stalled = playing_on(list(watchers.values()), 10.0)
    check("with Redis stopped for 10 s every game goes on", not stalled, "stalled: %s" % stalled)
    fleet.start_redis()
    back = wait_for(lambda: fleet.full_list("h1a") and fleet.full_list("h3b"), 10, 0.05)
    check("every arena is back in the list within 2 s of Redis's return", back is not None and back <= 2.0,
          "%.2f s" % back if back is not None else "not in 10 s")
    if back is not None:
        figure("Redis's return to a full list", "%.2f s" % back)

    # SIGTERM: gone from the list at once, its players play on.
    term = "h3b"
    fleet.arenas[term]["proc"].signal(signal.SIGTERM)
    gone = wait_for(lambda: not fleet.listed(term, "h1a"), 5, 0.02)
    check("an arena sent SIGTERM is gone from the list at once (within its 1 s rebuild)",
          gone is not None and gone <= 1.5, "%.2f s" % gone if gone is not None else "still listed after 5 s")
    stalled = playing_on([watchers[term]], 2.0)
    check("its players play on while it drains", not stalled)
    fleet.arenas[term]["proc"].signal(signal.SIGTERM)  # a second signal ends the drain at once
    fleet.arenas[term]["proc"].stop()
    fleet.start_arena(term)

    # kill -9: gone from the list within 4 s; 20 kills, four at a time.
    victims = ["h2a", "h2b", "h3a", "h3b"]
    wait_for(lambda: fleet.full_list("h1a"), 10, 0.05)
    times = []
    for _ in range(5):
        t0 = time.monotonic()
        for v in victims:
            fleet.arenas[v]["proc"].p.kill()
        left = set(victims)
        gone_at = {}
        while left and time.monotonic() - t0 < 8:
            lst = {(ip, port) for ip, port, _, _ in (fleet.list_of("h1a") or [])}
            for v in list(left):
                if (fleet.arenas[v]["host"].addr, fleet.arenas[v]["game"]) not in lst:
                    gone_at[v] = time.monotonic() - t0
                    left.discard(v)
            time.sleep(0.02)
        times += list(gone_at.values()) + [99.0] * len(left)
        for v in victims:
            fleet.arenas[v]["proc"].stop()
            fleet.start_arena(v)
        wait_for(lambda: fleet.full_list("h1a"), 10, 0.05)
    # A key lives 3 s past its last renewal (renewed every second) and the list is rebuilt once a
    # second: gone within 4 s. The bound allows for what the looking adds (a list fetched every
    # 20 ms, timers late on a loaded machine): 0.25 s on the p95, 0.5 s on any one kill.
    check("arenas killed with SIGKILL are gone from the list within 4 s (p95 of 20)", p95(times) <= 4.25 and
          max(times) <= 4.5, "p95 %.2f s, slowest %.2f s" % (p95(times), max(times)))
    figure("kill -9 to gone from the list, p95 of %d" % len(times), "%.2f s (median %.2f s, slowest %.2f s)" % (
        p95(times), sorted(times)[len(times) // 2], max(times)))


def main():
    global SHIFT
    for tool in ("redis-server", "python3"):
        if not shutil.which(tool):
            print("skipped: %s is not installed (scripts/packages-fleet.txt)" % tool)
            return 77
    if not glob.glob("/usr/lib/postgresql/*/bin/postgres"):
        print("skipped: PostgreSQL is not installed (scripts/packages-fleet.txt)")
        return 77
    SHIFT = shift_increment()
    work = tempfile.mkdtemp(prefix="kriddle-fleet-")
    os.chmod(work, 0o755)
    net = Net()
    fleet = None

    def on_signal(sig, _):
        raise SystemExit(128 + sig)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)
    try:
        net.make()
        fleet = Fleet(net, work)
        fleet.init_pg()
        check("Redis starts on the fourth host", fleet.start_redis(), why=fleet.redis.tail(5))
        check("PostgreSQL starts on the fourth host as the postgres user", fleet.start_pg(), why=fleet.pg.tail(5))
        fleet.plan()
        scenarios(fleet)
    except Exception as e:  # noqa: BLE001 - reported as a failure, after the clean-up
        check("the fleet test ran to its end", False, "%s: %s" % (type(e).__name__, e))
    finally:
        if fleet:
            fleet.stop_all()
        net.remove()
        shutil.rmtree(work, ignore_errors=True)
    failed = [r for r in results if not r[1]]
    for name, ok, detail in failed:
        print("FAILED: %s %s" % (name, detail))
    if failed:
        for p in Proc.everyone:
            if p.name.startswith("h") or p.name in ("redis", "postgres"):
                print("--- %s (last lines)\n%s" % (p.name, p.tail(8)))
    for name, value in figures:
        print("figure: %s: %s" % (name, value))
    print("fleet test took %.0f s" % (time.monotonic() - START))
    print("%d passed, %d failed" % (len(results) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
