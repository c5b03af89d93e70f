#!/usr/bin/env python3
"""Prints N port numbers (default 3) the kernel had free on 127.0.0.1, for a
server started next that must be told its ports beforehand."""
import socket
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 3
socks = [socket.socket() for _ in range(count)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])
for s in socks:
    s.close()
