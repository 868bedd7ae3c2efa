#!/usr/bin/env python3
"""The demo's decision model: a small decider on 127.0.0.1 that speaks the decision wire and allows
every screen. The site rules decide first, so what they block stays blocked; everything they leave
open reaches this decider, which answers "none" and says why in its explanation. It reads no screen
text, keeps nothing, and sends nothing anywhere.

Usage: decider.py [--port N] [--port-file FILE]
  --port N          the port on 127.0.0.1 (default 15354; 0 lets the system choose)
  --port-file FILE  where to write the port once it listens
It runs until it is stopped (SIGINT or SIGTERM).
"""

import argparse
import http.server
import json
import signal
import sys

MODEL = "selk-demo-decider"
REASON = "The demo decider allows everything the site rules leave open."
ALLOW = {
    "answers": {
        "action": {"choice": "none", "probabilities": {"none": 1.0}, "confidence": 1.0},
        "breach": {"noul": 0.0},
    },
    "x_sorvane": {"explanations": {"action": REASON}},
    "model": MODEL,
    "usage": {"input_tokens": 0, "output_tokens": 0},
}


class Handler(http.server.BaseHTTPRequestHandler):
    def _answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        # The connection test lists the host's models.
        self._answer(200, {"data": [{"id": MODEL}]})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 32 * 1024 * 1024:
            self._answer(413, {"error": {"message": "request too large"}})
            return
        body = self.rfile.read(length)
        try:
            json.loads(body)
        except ValueError:
            self._answer(400, {"error": {"message": "the request is not JSON"}})
            return
        self._answer(200, ALLOW)

    def log_message(self, *args):
        pass


def main():
    ap = argparse.ArgumentParser(description="The demo's decision model on 127.0.0.1: it allows every screen.")
    ap.add_argument("--port", type=int, default=15354, help="the port on 127.0.0.1 (0: one the system chooses)")
    ap.add_argument("--port-file", help="where to write the port once it listens")
    args = ap.parse_args()
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as e:
        sys.exit(f"demo decider: cannot listen on 127.0.0.1:{args.port}: {e.strerror}")
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(f"{port}\n")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"demo decider: listening on 127.0.0.1:{port}", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
