#!/usr/bin/env python3
"""A player for the fleet test: logs in to one arena and plays on (it steers
in circles and pings), printing one JSON line per event on stdout, each with
the monotonic clock of this machine:

  {"t": 12.3, "ev": "setup"}                     the set-up message came
  {"t": 12.4, "ev": "longest", "nick": "...", "msg": "...", "parts": N}
  {"t": 12.5, "ev": "end", "kind": 1}            the game ended (1: the day's longest)
  {"t": 13.0, "ev": "alive", "msgs": N}          every 0.5 s while messages come
  {"t": 14.0, "ev": "closed"}                    the server closed the connection

With --victory TEXT it leaves TEXT as its victory message when it is the
day's longest. It stops by itself after --seconds.

Usage: fleet_player.py HOST PORT NICK [--victory TEXT] [--seconds N]
"""
import argparse
import json
import socket
import sys
import time


def emit(ev, **kw):
    kw.update({"t": time.monotonic(), "ev": ev})
    sys.stdout.write(json.dumps(kw) + "\n")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("port", type=int)
    ap.add_argument("nick")
    ap.add_argument("--victory", default="")
    ap.add_argument("--seconds", type=float, default=600)
    a = ap.parse_args()
    end_at = time.monotonic() + a.seconds
    s = socket.create_connection((a.host, a.port), timeout=10)
    s.settimeout(0.05)
    nick = a.nick.encode("latin-1")[:24]
    login = bytes([115, 7, 0]) + nick
    s.sendall(len(login).to_bytes(4, "big") + login)
    hbc = 4
    buf = b""
    msgs = 0
    heading = 0
    last_steer = last_alive = 0.0

    def send(payload):
        s.sendall(len(payload).to_bytes(2, "big") + payload)

    while time.monotonic() < end_at:
        now = time.monotonic()
        if hbc == 2 and now - last_steer > 0.1:
            last_steer = now
            heading = (heading + 4) % 251
            try:
                send(bytes([heading]))
                send(bytes([251]))  # ping
            except OSError:
                emit("closed")
                return
        if now - last_alive > 0.5 and msgs:
            last_alive = now
            emit("alive", msgs=msgs)
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            chunk = b""
        if not chunk:
            emit("closed")
            return
        buf += chunk
        while len(buf) >= hbc:
            n = int.from_bytes(buf[:hbc], "big")
            if len(buf) < hbc + n:
                break
            m, buf = buf[hbc:hbc + n], buf[hbc + n:]
            msgs += 1
            if len(m) < 3:
                continue
            kind = chr(m[2])
            if kind == "a" and hbc == 4:
                hbc = 2
                emit("setup")
            elif kind == "m" and len(m) >= 10:
                # [u16 ts]['m'][u24 parts][u24 fullness][u8 name length][name][message]
                ln = m[9]
                emit("longest", parts=int.from_bytes(m[3:6], "big"),
                     nick=m[10:10 + ln].decode("latin-1"), msg=m[10 + ln:].decode("latin-1"))
            elif kind == "v" and len(m) >= 4:
                emit("end", kind=m[3])
                if m[3] == 1 and a.victory:
                    send(bytes([255, ord("v")]) + a.victory.encode("latin-1")[:140])


if __name__ == "__main__":
    try:
        main()
    except (OSError, KeyboardInterrupt) as e:
        emit("closed", why=str(e))
