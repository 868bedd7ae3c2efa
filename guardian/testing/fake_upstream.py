#!/usr/bin/env python3
"""A fake DNS upstream for the guardian's shell tests: every query gets one A record 192.0.2.7.

Usage: fake_upstream.py OUT MODE SECONDS
  MODE loopback: listens on 127.0.0.1, a port the system chooses; OUT receives the port.
  MODE own53:    listens on this machine's own non-loopback address, port 53 (needs root; waits up
                 to 30 s while another run holds the port); OUT receives the address, or a text
                 starting "none" when it cannot listen.
OUT is written whole (through a rename) once the socket listens. It serves for SECONDS seconds.
"""
import os
import socket
import sys
import time


def note(out, text):
    with open(out + ".tmp", "w") as f:
        f.write(text)
    os.rename(out + ".tmp", out)


def listen(out, mode):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if mode == "loopback":
        s.bind(("127.0.0.1", 0))
        note(out, str(s.getsockname()[1]))
        return s
    try:
        # A UDP connect sends nothing; it only picks the address a route would leave from.
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.connect(("198.51.100.1", 9))
        ip = probe.getsockname()[0]
    except OSError as e:
        note(out, "none no route: %s" % e)
        sys.exit(0)
    end = time.time() + 30
    while True:
        try:
            s.bind((ip, 53))
            break
        except OSError as e:
            if time.time() > end or e.errno != 98:
                note(out, "none %s:53: %s" % (ip, e))
                sys.exit(0)
            time.sleep(0.2)
    note(out, ip)
    return s


def serve(s, seconds):
    s.settimeout(0.5)
    end = time.time() + seconds
    while time.time() < end:
        try:
            q, peer = s.recvfrom(4096)
        except socket.timeout:
            continue
        if len(q) < 17:
            continue
        i = 12
        while i < len(q) and q[i] != 0:
            i += 1 + q[i]
        qend = i + 5
        if qend > len(q):
            continue
        reply = q[:2] + b"\x81\x80\x00\x01\x00\x01\x00\x00\x00\x00" + q[12:qend]
        reply += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\xc0\x00\x02\x07"
        s.sendto(reply, peer)


if __name__ == "__main__":
    out, mode, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    serve(listen(out, mode), seconds)
