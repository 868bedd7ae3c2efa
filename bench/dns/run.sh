#!/usr/bin/env bash
# The loopback resolver against Unbound, on this machine's loopback only.
#
# Builds a 1,000,000-domain database, starts selk-dns-dev on it and Unbound with the same names as
# local zones (each answered 0.0.0.0), both forwarding the names below "fwd.bench." to a second
# Unbound that answers them at once; then for each server: the time from its launch to its first
# forwarded answer, dnsperf's queries per second for blocked names (answered locally) and for
# allowed names (forwarded; each name asked once, so that no cache answers them), and its peak
# resident memory. Unbound runs twice, on one thread and on four, and each figure of Selk is also
# printed as its ratio to both. Every load run is bounded by BENCH_SECONDS (10) and every process
# is ended on exit. BENCH_DOMAINS and DNSPERF_ARGS change the database size and dnsperf's load.
# On a shared machine BENCH_CPUS (a taskset list, for example 8-11) keeps the servers under test on
# those cores and SUPPORT_CPUS the upstream and dnsperf on theirs; both unset, nothing is pinned.
# Each load run also gives dnsperf's own use of the processor (100 % a core). A run in which it
# used nearly all the cores it had measured dnsperf as much as the server, and is named below the
# table: give dnsperf more cores (SUPPORT_CPUS) and clients (DNSPERF_ARGS) until no run is.
# Needs dnsperf, unbound, python3 and dig (scripts/install-deps.sh bench), and the programs of the
# bench build (build/bench).
#   bench/dns/run.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${SELK_BENCH_BUILD:-build/bench}
seconds=${BENCH_SECONDS:-10}
# dnsperf's clients, threads and queries in flight.
DNSPERF_ARGS=${DNSPERF_ARGS:--c 4 -T 2 -q 200}
domains=${BENCH_DOMAINS:-1000000}
work=${1:-$build/dns-bench}
dnsdev=$root/$build/guardian/selk-dns-dev
sdb=$root/$build/domaindb/selk-sdb
for tool in dnsperf unbound python3 dig taskset; do
  command -v "$tool" >/dev/null || { echo "bench/dns: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[[ -x $dnsdev && -x $sdb ]] || { echo "bench/dns: build the bench preset first" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The names, the query files and the two lists, made once per work folder.
if [[ ! -s $work/db.sdb || ! -s $work/unbound-zones.conf || $(cat "$work/domains" 2>/dev/null) != "$domains" ]]; then
  echo "making $domains names..."
  python3 "$root/bench/dns/make_names.py" "$work" "$domains"
  "$sdb" build "$work/list.txt" "$work/db.sdb" --tier bench >/dev/null
  echo "$domains" >"$work/domains"
fi

# The words that pin a command to the cores of BENCH_CPUS or SUPPORT_CPUS (taskset execs it, so
# its process id stays the command's); none when unset.
server_cpus=${BENCH_CPUS:-}
support_cpus=${SUPPORT_CPUS:-}
server_pin=()
support_pin=()
[[ -n $server_cpus ]] && server_pin=(taskset -c "$server_cpus")
[[ -n $support_cpus ]] && support_pin=(taskset -c "$support_cpus")

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
up_port=$(free_port)
selk_port=$(free_port)
unbound_port=$(free_port)
unbound4_port=$(free_port)

unbound_conf() {  # PORT THREADS EXTRA-LINES
  cat <<CONF
server:
  interface: 127.0.0.1@$1
  port: $1
  do-daemonize: no
  chroot: ""
  username: ""
  directory: "$work"
  pidfile: ""
  use-syslog: no
  logfile: ""
  num-threads: $2
  access-control: 127.0.0.0/8 allow
  module-config: "iterator"
  do-ip6: no
  do-not-query-localhost: no
$3
remote-control:
  control-enable: no
CONF
}

unbound_conf "$up_port" 2 '  local-zone: "fwd.bench." redirect
  local-data: "fwd.bench. 60 IN A 192.0.2.1"' >"$work/upstream.conf"
baseline_zones="  domain-insecure: \"fwd.bench.\"
  include: \"$work/unbound-zones.conf\"
forward-zone:
  name: \"fwd.bench.\"
  forward-addr: 127.0.0.1@$up_port"
unbound_conf "$unbound_port" 1 "$baseline_zones" >"$work/baseline.conf"
unbound_conf "$unbound4_port" 4 "$baseline_zones" >"$work/baseline4.conf"

read -r up_pid _ < <(python3 "$root/bench/dns/probe.py" "$work/upstream.log" "$up_port" 60 \
  "${support_pin[@]}" unbound -c "$work/upstream.conf") || { echo "the upstream did not start" >&2; exit 1; }
pids+=("$up_pid")

# measure NAME PORT COMMAND...: start-up, both loads, peak memory; one result line, and the
# figures in results_NAME.
declare -A results
# The cores dnsperf may use, and the load runs in which it used at least 90 % of them.
support_cores=$(python3 -c 'import os, sys
cores = set()
for part in filter(None, sys.argv[1].split(",")):
    low, _, high = part.partition("-")
    cores.update(range(int(low), int(high or low) + 1))
print(len(cores) or os.cpu_count())' "$support_cpus")
saturated=()
measure() {
  local name=$1 port=$2
  shift 2
  local pid up blocked allowed rss
  read -r pid up < <(python3 "$root/bench/dns/probe.py" "$work/$name.log" "$port" 120 "${server_pin[@]}" "$@") ||
    { echo "$name did not start" >&2; cat "$work/$name.log" >&2; exit 1; }
  pids+=("$pid")
  local blocked_cpu allowed_cpu
  read -r blocked blocked_cpu < <(load "$port" blocked)
  read -r allowed allowed_cpu < <(load "$port" allowed)
  if ((blocked_cpu * 10 >= support_cores * 900)); then saturated+=("$name blocked (${blocked_cpu} %)"); fi
  if ((allowed_cpu * 10 >= support_cores * 900)); then saturated+=("$name allowed (${allowed_cpu} %)"); fi
  rss=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status")
  kill "$pid"
  results[$name]="$blocked $allowed"
  printf '%-10s %9s ms %10s %10s %8s MB %8s%% %8s%%\n' "$name" "$up" "$blocked" "$allowed" "$rss" \
    "$blocked_cpu" "$allowed_cpu"
}

# load PORT QUERIES: dnsperf's queries per second and its own use of the processor (bash's `time`,
# user and system over elapsed, in percent of one core).
load() {
  local port=$1 queries=$2 out qps cpu
  # shellcheck disable=SC2086  # several words on purpose
  out=$( { TIMEFORMAT='dnsperf-cpu %P'; time "${support_pin[@]}" dnsperf -s 127.0.0.1 -p "$port" \
           -d "$work/$queries.q" -l "$seconds" $DNSPERF_ARGS 2>&1; } 2>&1 )
  qps=$(sed -n 's/^ *Queries per second: *\([0-9]*\).*/\1/p' <<<"$out")
  cpu=$(sed -n 's/^dnsperf-cpu \([0-9]*\).*/\1/p' <<<"$out")
  echo "${qps:-0} ${cpu:-0}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "dnsperf $DNSPERF_ARGS, ${seconds} s per run, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "servers on cores ${server_cpus:-any}, upstream and dnsperf on ${support_cpus:-any}"
printf '%-10s %12s %10s %10s %11s %19s\n' server start-up blocked/s allowed/s peak-RSS "dnsperf's processor"
printf '%-10s %12s %10s %10s %11s %9s %9s\n' "" "" "" "" "" blocked allowed
measure selk "$selk_port" "$dnsdev" --port "$selk_port" --db "$work/db.sdb" --block-category adult \
  --upstream "127.0.0.1:$up_port" --seconds $((8 * seconds + 60))
measure unbound "$unbound_port" unbound -c "$work/baseline.conf"
measure unbound-4 "$unbound4_port" unbound -c "$work/baseline4.conf"
read -r selk_blocked selk_allowed <<<"${results[selk]}"
for anchor in unbound unbound-4; do
  read -r anchor_blocked anchor_allowed <<<"${results[$anchor]}"
  printf 'selk / %-9s blocked %sx, allowed %sx\n' "$anchor" "$(ratio "$selk_blocked" "$anchor_blocked")" \
    "$(ratio "$selk_allowed" "$anchor_allowed")"
done
if ((${#saturated[@]} > 0)); then
  echo "dnsperf used at least 90 % of its $support_cores cores in: $(IFS=,; echo "${saturated[*]}" | sed 's/,/, /g')."
  echo "Those figures measure dnsperf as much as the server (see the head of this script)."
fi
