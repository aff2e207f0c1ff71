#!/usr/bin/env bash
# Load benchmark of the HTTP time service against nginx serving the same body bytes from a
# static file (one worker, like the service's one thread). Builds the bench programs, runs the
# client in closed loop (concurrency 1 and 8) and as 20 pollers every 100 ms (spread over the
# period, then all firing at once) against both servers, stops everything and prints the table.
# Traffic stays on 127.0.0.1; every run is bounded in time.
#
#   [ROUNDS=3] [POLL_ROUNDS=3] [BACKLOG=n] bench/run_http_bench.sh [build-dir] [seconds-per-run]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-5}"
rounds="${ROUNDS:-3}"
poll_rounds="${POLL_ROUNDS:-3}"
poll_seconds=$((seconds * 2))
backlog="${BACKLOG:-}"

if ! command -v nginx >/dev/null; then
    # Installed for the anchor only; no service is started by the package.
    made_policy=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
        made_policy=1
    fi
    # Another installation may hold apt's locks: wait for them, as scripts/setup does.
    lock_wait=(-o DPkg::Lock::Timeout=900)
    apt-get "${lock_wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -qq nginx >/dev/null
    if [ -n "$made_policy" ]; then rm -f /usr/sbin/policy-rc.d; fi
fi

# Only the two bench programs are built (configured the way scripts/build does, if needed).
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_http_load http_bench_host -j2 >/dev/null
client="$build/bench/bench_http_load"
host="$build/bench/http_bench_host"

free_port() {
    local port
    for port in $(seq "$1" $(($1 + 200))); do
        if ! ss -Htln "sport = :$port" | grep -q .; then echo "$port"; return; fi
    done
    echo "no free port near $1" >&2
    exit 1
}

work="$(mktemp -d)"
chmod 755 "$work"
host_pid=""
nginx_pid=""
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

service_port="$(free_port 18081)"
host_args=(--port "$service_port" --seconds 600)
[ -n "$backlog" ] && host_args+=(--backlog "$backlog")
"$host" "${host_args[@]}" >"$work/service-console.log" 2>"$work/service.err" &
host_pid=$!

mkdir -p "$work/www/api" "$work/tmp"
"$host" --print-body >"$work/www/api/time"
chmod -R a+rX "$work/www"
nginx_port="$(free_port $((service_port + 1)))"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        location / { default_type application/json; }
    }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
sleep 1

listen_overflows() {
    awk '/^TcpExt:/ { if (!h) { for (i = 1; i <= NF; i++) n[$i] = i; h = 1 } else print $n["ListenOverflows"] }' \
        /proc/net/netstat
}

echo "machine: $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "service backlog: $(sed -n 's/.*backlog \([0-9]*\).*/\1/p' "$work/service.err"), nginx: 1 worker"
header="$(printf '%-8s %-20s %8s %9s %8s %8s %9s %6s %6s %9s' target mode requests rps p50_ms \
    p99_ms max_ms errors slow overflows)"
echo "$header"
run() {
    local before after line
    before="$(listen_overflows)"
    line="$("$client" "$@")"
    after="$(listen_overflows)"
    printf '%s %9d\n' "$line" $((after - before)) | tee -a "$work/runs.txt"
}
port_of() { if [ "$1" = nginx ]; then echo "$nginx_port"; else echo "$service_port"; fi; }
# Closed-loop runs alternate between the two servers, so that a change in the machine's other
# load falls on both alike; the summary takes the median of the rounds.
for round in $(seq "$rounds"); do
    for target in korvane nginx; do
        run --port "$(port_of $target)" --label "$target" --closed 1 --seconds "$seconds"
        run --port "$(port_of $target)" --label "$target" --closed 8 --seconds "$seconds"
    done
done
# The pollers alternate the same way, POLL_ROUNDS times; their latencies are summed up as the
# median p50 and p99 of the rounds.
for round in $(seq "$poll_rounds"); do
    for target in korvane nginx; do
        run --port "$(port_of $target)" --label "$target" --pollers 20 --interval-ms 100 \
            --seconds "$poll_seconds"
        run --port "$(port_of $target)" --label "$target" --pollers 20 --interval-ms 100 \
            --seconds "$poll_seconds" --aligned
    done
done

echo
echo "median of $rounds rounds (closed loop):"
for mode in closed-c1 closed-c8; do
    k="$(awk -v m="$mode" '$1 == "korvane" && $2 == m { print $4 }' "$work/runs.txt" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    n="$(awk -v m="$mode" '$1 == "nginx" && $2 == m { print $4 }' "$work/runs.txt" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    awk -v m="$mode" -v k="$k" -v n="$n" \
        'BEGIN { printf "%-10s korvane %7d rps, nginx %7d rps, ratio %.2f\n", m, k, n, k / n }'
done
echo "median of $poll_rounds rounds (pollers), p50 / p99 ms:"
median_of() {
    awk -v t="$1" -v m="$2" -v c="$3" '$1 == t && $2 == m { print $c }' "$work/runs.txt" | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
for mode in 20x100ms 20x100ms-aligned; do
    printf '%-17s korvane %s / %s, nginx %s / %s\n' "$mode" "$(median_of korvane "$mode" 5)" \
        "$(median_of korvane "$mode" 6)" "$(median_of nginx "$mode" 5)" "$(median_of nginx "$mode" 6)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

kill -TERM "$host_pid"
wait "$host_pid" || true
host_pid=""
echo "service: $(grep -c '生成的JSON响应' "$work/service-console.log") time answers logged;" \
    "$(grep 'stop took' "$work/service.err")"
