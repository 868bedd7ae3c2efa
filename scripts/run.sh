#!/usr/bin/env bash
# The main job of `make run`: the guardian's development run on this machine, its state under
# build/linux/dev-root (kept from one run to the next), its DNS resolver on 127.0.0.1 port 5353
# (DNS_PORT=N make run for another). Ctrl+C stops it in order.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${DNS_PORT:-5353}
root="$PWD/build/linux/dev-root"
prog="$PWD/build/linux/guardian/selk-guardian"
cat <<TEXT
selk: starting the guardian's development run under $root
  its resolver listens on 127.0.0.1 port $port; ask it, for example:
    dig @127.0.0.1 -p $port example.org
  queries are forwarded to the DNS servers listed in
    $root/ProgramData/Selk/Guardian/state/upstreams.json
  (a JSON array of IP addresses, asked on port 53), then to the built-in public resolvers.
  DNS filtering is paused in this build: every name is forwarded, blocked categories included.
  Ctrl+C stops it.
TEXT
exec "$prog" run --dev --root "$root" --dns-port "$port"
