#!/usr/bin/env bash
# Soak test: the whole application (korvane_bench_host: the real window offscreen, JSON output,
# HTTP service on) connected to the console simulator at 50 frames per second, polled by 20
# pollers every 100 ms, with a client that connects and says nothing every 3 s, for a set time.
#
#   bench/soak.sh [--build DIR] [--minutes M | --seconds S] [--warmup-s W] [--idle-s I]
#                 [--split-random MAX_MS] [--keep]
#
# Defaults: build folder "build", 10 minutes, a warm-up of 60 s before the memory baseline, 60 s
# of idle CPU measurement. With --split-random the simulator sends its first 10 frames whole (the
# reader learns the frame length from them) and cuts every later frame in two at a random byte,
# the pieces a random 0..MAX_MS apart (seed 1). Build first (scripts/build DIR). The run:
#   1. idle: the port connected to a simulator that sends one frame per 100 s, the service
#      running, nobody polling; CPU of the process (utime+stime) over I seconds, per thread too;
#   2. soak: a new simulator at 50 Hz (--wait-open, a fixed count of frames, --verbose), the
#      pollers (bench_http_load, in runs of at most 120 s) and the silent client for S seconds;
#      resident memory, open descriptors and threads sampled every 30 s (every second when short);
#   3. checks: every poll answered (errors 0), every silent connection closed by the service,
#      every byte sent read (unsplit: in chunks of whole frames, one per frame or backlog), every
#      frame decoded a frame sent, in order (no mis-decode), the console learned within its first
#      second of frames (those are held back while it is), every later frame sent decoded,
#      skipped in a backlog (a read of more than eight frames: only its newest goes on air), held
#      back while the step was lost (from the read that lost it to the next sync) or a jump of
#      the simulator's clock (a shot clock reset: held back until the next frame confirms it);
#      none held back as incomplete, no more held back as jumps than the clock jumped (no frame
#      dropped; split: four in five decoded),
#      no frame dropped by the simulator for a reader not keeping up, the last frame decoded being
#      the last one sent, its clocks in the output file and the HTTP answer, open descriptors at
#      the end no more than before the traffic, the window closed cleanly. Any failure exits 1.
# The figures come at the end; meanwhile a progress line every minute of the soak.
# Memory growth and CPU are printed as figures, not judged. Traffic stays on 127.0.0.1; every
# process started here is ended by its process id, and every wait is bounded.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
soak_s=600
warmup_s=60
idle_s=60
split_max_ms=""
split_from=11
keep=""
rate=50
frame_bytes=7
pollers=20
poll_interval_ms=100
silent_every_ms=3000
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --minutes) soak_s=$(($2 * 60)); shift 2 ;;
        --seconds) soak_s="$2"; shift 2 ;;
        --warmup-s) warmup_s="$2"; shift 2 ;;
        --idle-s) idle_s="$2"; shift 2 ;;
        --split-random) split_max_ms="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        *) echo "usage: see the head of bench/soak.sh" >&2; exit 2 ;;
    esac
done
if [ "$soak_s" -lt 2 ] || [ "$soak_s" -gt 7200 ] || [ "$warmup_s" -ge "$soak_s" ]; then
    echo "soak: need 2..7200 s of soak and a warm-up shorter than it" >&2
    exit 2
fi
build="$(cd "$build" && pwd)"
host_bin="$build/bench/korvane_bench_host"
poller_bin="$build/bench/bench_http_load"
silent_bin="$build/bench/soak_silent_client"
sim_bin="$build/tools/korvane-console-sim"
for bin in "$host_bin" "$poller_bin" "$silent_bin" "$sim_bin"; do
    [ -x "$bin" ] || { echo "soak: $bin is missing; build first (scripts/build)" >&2; exit 2; }
done

sample_every_s=30
[ "$soak_s" -lt 120 ] && sample_every_s=1
# The silent connections outlive the traffic by the service's 5 s request-head time-out; the
# simulator keeps sending until they are gone, so the last descriptor count sees a live line.
tail_s=7
frames=$((rate * (soak_s + tail_s)))
hz="$(getconf CLK_TCK)"

work="$(mktemp -d "$build/soak-XXXXXX")"
started=()
# Ends a process started here and forgets it, so that its id, once free, is never signalled.
stop_process() {
    local pid="$1" i
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for i in "${!started[@]}"; do [ "${started[$i]}" = "$pid" ] && unset "started[$i]"; done
    return 0
}
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "$keep" ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The first port from 18281 on that nothing on this machine accepts connections at.
web_port=""
for p in $(seq 18281 18480); do
    if ! (exec 9<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then web_port=$p; break; fi
done
[ -n "$web_port" ] || { echo "soak: no free port" >&2; exit 1; }

# Waits until FILE holds at least N lines matching REGEX; fails after T seconds.
wait_for() {
    local file="$1" regex="$2" n="$3" t="$4" i
    for ((i = 0; i < t * 20; i++)); do
        if [ "$(grep -c -- "$regex" "$file" 2>/dev/null || true)" -ge "$n" ]; then return 0; fi
        sleep 0.05
    done
    echo "soak: waited $t s in vain for '$regex' in $(basename "$file")" >&2
    return 1
}
notes() { grep -c -- "$1" "$work/host.err" 2>/dev/null || true; }
# Sends a command to the host and waits for its answer note.
command_host() {
    local regex="$2" before
    before="$(notes "$regex")"
    echo "$1" >&3
    wait_for "$work/host.err" "$regex" $((before + 1)) 15
}
start_simulator() {
    local name="$1"
    shift
    "$sim_bin" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    started+=($!)
    sim_pid=$!
    wait_for "$work/$name.out" '^device: ' 1 10
    device="$(sed -n 's/^device: //p' "$work/$name.out")"
}
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }
# The least of a few counts: a reply being written or an output file being replaced holds a
# descriptor for a fraction of a millisecond, which is not growth.
fd_count() {
    local i n least=""
    for i in 1 2 3 4 5; do
        n="$(ls "/proc/$1/fd" | wc -l)"
        if [ -z "$least" ] || [ "$n" -lt "$least" ]; then least=$n; fi
        sleep 0.05
    done
    echo "$least"
}
# One line per thread: its id, name and CPU ticks.
# CPU time by thread in nanoseconds (the scheduler's own account, not sampled at the clock
# tick): idle costs a few ticks a minute, so ticks alone cannot tell 0.05 % from 0.15 %.
thread_ns() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s\t%s\t%s\n' "${task##*/}" "$(cat "$task/comm")" \
            "$(awk '{ print $1 }' "$task/schedstat")"
    done
}
sum_ns() { awk -F'\t' '{ n += $3 } END { printf "%d", n }' "$1"; }
percent() { awk -v t="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

split_args=()
split_text="frames sent whole"
if [ -n "$split_max_ms" ]; then
    split_args=(--split-random "$split_max_ms" --split-from "$split_from" --seed 1)
    split_text="frames from #$split_from on split at a random byte, 0..$split_max_ms ms apart"
fi
echo "soak: $soak_s s at $rate Hz, $split_text, $pollers pollers every $poll_interval_ms ms, a" \
    "silent client every $silent_every_ms ms; warm-up $warmup_s s; idle $idle_s s; port $web_port"
echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

mkfifo "$work/commands"
exec 3<>"$work/commands"
(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$host_bin" --web-port "$web_port" \
    --folder "$work/output" --format JSON --device-type net \
    --max-seconds $((soak_s + idle_s + 300)) <"$work/commands" >"$work/console.log" \
    2>"$work/host.err") &
host_pid=$!
started+=("$host_pid")
wait_for "$work/host.err" '^host: ready' 1 30
if ! grep -q '^host: web Web服务: 运行中' "$work/host.err"; then
    echo "soak: the HTTP service did not start:" >&2
    cat "$work/host.err" >&2
    exit 1
fi

# 1. Idle.
start_simulator idle-sim --rate 0.01 --wait-open --wait-timeout-s 30 --start 99:59.9
idle_sim_pid=$sim_pid
command_host "connect $device" '^host: status 已连接到'
# A lone frame is never decoded (the console is not learned from one); it shows the line is read.
wait_for "$work/console.log" '读取 #' 1 10
sleep 1
thread_ns "$host_pid" >"$work/idle-threads-before.tsv"
idle_before="$(cpu_ticks "$host_pid")"
sleep "$idle_s"
idle_after="$(cpu_ticks "$host_pid")"
thread_ns "$host_pid" >"$work/idle-threads-after.tsv"
idle_ticks=$((idle_after - idle_before))
# Threads that ended during the idle minute took their time with them; the rest are compared.
join -t $'\t' <(sort "$work/idle-threads-before.tsv") <(sort "$work/idle-threads-after.tsv") |
    awk -F'\t' '{ print $1 "\t" $2 "\t" ($5 - $3) }' >"$work/idle-threads.tsv"
idle_ns="$(sum_ns "$work/idle-threads.tsv")"
command_host disconnect '^host: status 已断开'
stop_process "$idle_sim_pid"

# 2. Soak.
start_simulator sim --rate "$rate" --count "$frames" --frame-bytes "$frame_bytes" --wait-open \
    --wait-timeout-s 30 --start 99:59.9 --verbose "${split_args[@]}"
soak_sim_pid=$sim_pid
first_line=$(($(wc -l <"$work/console.log") + 1))
command_host "connect $device" '^host: status 已连接到'
wait_for "$work/console.log" '读取 #' 2 10
sleep 0.5
fd_before="$(fd_count "$host_pid")"
threads_before="$(threads "$host_pid")"
rss_first="$(rss_kb "$host_pid")"
soak_start_ticks="$(cpu_ticks "$host_pid")"
soak_start=$SECONDS

(
    left=$soak_s
    while [ "$left" -gt 0 ]; do
        run=$((left < 120 ? left : 120))
        "$poller_bin" --port "$web_port" --label soak --pollers "$pollers" \
            --interval-ms "$poll_interval_ms" --seconds "$run" || echo "poller run failed: $?"
        left=$((left - run))
    done
) >"$work/polls.txt" 2>&1 &
pollers_pid=$!
started+=("$pollers_pid")
"$silent_bin" --port "$web_port" --seconds "$soak_s" --every-ms "$silent_every_ms" \
    >"$work/silent.txt" 2>&1 &
silent_pid=$!
started+=("$silent_pid")

printf 'elapsed_s\trss_kb\tfds\tthreads\tcpu_ticks\n' >"$work/samples.tsv"
rss_start=""
next_sample=0
next_progress=60
while kill -0 "$pollers_pid" 2>/dev/null; do
    elapsed=$((SECONDS - soak_start))
    if [ "$elapsed" -ge "$next_progress" ]; then
        echo "soak: $elapsed s of $soak_s s"
        next_progress=$((next_progress + 60))
    fi
    if [ "$elapsed" -ge "$next_sample" ]; then
        printf '%s\t%s\t%s\t%s\t%s\n' "$elapsed" "$(rss_kb "$host_pid")" \
            "$(ls "/proc/$host_pid/fd" | wc -l)" "$(threads "$host_pid")" \
            "$(cpu_ticks "$host_pid")" >>"$work/samples.tsv"
        next_sample=$((next_sample + sample_every_s))
    fi
    if [ -z "$rss_start" ] && [ "$elapsed" -ge "$warmup_s" ]; then
        rss_start="$(rss_kb "$host_pid")"
    fi
    sleep 0.2
done
soak_end_ticks="$(cpu_ticks "$host_pid")"
soak_wall_s=$((SECONDS - soak_start))
[ -n "$rss_start" ] || rss_start="$(rss_kb "$host_pid")"
wait "$pollers_pid" || true
silent_status=0
wait "$silent_pid" || silent_status=$?
sleep 0.5
fd_after="$(fd_count "$host_pid")"
threads_after="$(threads "$host_pid")"
rss_end="$(rss_kb "$host_pid")"
printf '%s\t%s\t%s\t%s\t%s\n' "$((SECONDS - soak_start))" "$rss_end" "$fd_after" \
    "$threads_after" "$(cpu_ticks "$host_pid")" >>"$work/samples.tsv"

# The simulator ends once it has sent its count and the reader has taken everything.
sim_status=0
for ((i = 0; i < (tail_s + 30) * 10; i++)); do
    kill -0 "$soak_sim_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$soak_sim_pid" 2>/dev/null; then
    sim_status=124
    stop_process "$soak_sim_pid"
else
    wait "$soak_sim_pid" || sim_status=$?
fi
# The simulator's exit hangs up the line; the reader then ends with its count.
wait_for "$work/console.log" '串口读取线程已结束' 2 10 || true

# 3. Checks.
if ! kill -0 "$host_pid" 2>/dev/null; then
    echo "soak: FAILED: the host has ended during the soak:" >&2
    tail -5 "$work/host.err" >&2
    exit 1
fi
soak_log="$work/soak-console.log"
tail -n +"$first_line" "$work/console.log" >"$soak_log"
chunks="$(grep -c '读取 #' "$soak_log" || true)"
decoded="$(grep -c '解析结果 - ' "$soak_log" || true)"
# Chunk lengths: every byte sent must be read. Sent whole, a chunk holds whole frames: one, or
# several that reached the reader together (each goes on air; of more than eight, the newest).
chunk_bytes="$(sed -n 's/.*读取 #[0-9]*: 原始数据(\([0-9]*\)字节).*/\1/p' "$soak_log")"
bytes_read="$(awk '{ n += $1 } END { print n + 0 }' <<<"$chunk_bytes")"
split_chunks="$(awk -v f="$frame_bytes" '$1 % f { n++ } END { print n + 0 }' <<<"$chunk_bytes")"
shared="$(awk -v f="$frame_bytes" '{ n += $1 / f - 1 } END { print n + 0 }' <<<"$chunk_bytes")"
decode_failures="$(grep -c '数据解析失败' "$soak_log" || true)"
discards="$(grep -c '丢弃不完整数据' "$soak_log" || true)"
reader_count="$(sed -n 's/.*串口读取线程已结束，共读取 \([0-9]*\) 次数据.*/\1/p' "$soak_log" | tail -1)"
sent="$(grep -c '^#' "$work/sim.err" || true)"
dropped="$(grep -c 'dropped' "$work/sim.err" || true)"
last_sent="$(grep '^#' "$work/sim.err" | tail -1 | sed 's/^#[0-9]* //; s/  .*//')"
# Every frame decoded against the frames sent. The reader logs each read, then the frames that
# went on air with it: those whose last byte it brought, in order. So the decodes after a read
# are frames sent up to where the bytes read so far end, later than the one decoded before; the
# newest of them is matched first, from that end back (the game repeats a frame while its clocks
# show the same tenths, so matching by content alone would not do). The frames before the first
# decoded were held back while the console was learned. Of the later ones, a read of more than
# eight whole frames (a backlog: the reader was held up) puts only its newest on air; a frame
# whose clock jumped (the simulator resets the shot clock) is held back until the next frame
# confirms it, and only that one goes on air; a loss of the step ("与控制台帧失去同步", logged
# after the read that lost it) holds back the frames from that read to the next sync. Every
# other frame must go on air.
grep '^#' "$work/sim.err" | sed 's/^#[0-9]* //; s/  .*//' >"$work/sent-frames.txt"
grep -E '读取 #[0-9]*: 原始数据|解析数据数组: |已与控制台帧同步|与控制台帧失去同步' "$soak_log" |
    sed -E "s/.*读取 #[0-9]*: 原始数据\(([0-9]*)字节\).*/R \1/; s/.*解析数据数组: /D /;
            s/.*已与控制台帧同步.*/S/; s/.*与控制台帧失去同步.*/L/; s/[][',]//g" >"$work/on-air.txt"
whole=1
if [ -n "$split_max_ms" ]; then whole=0; fi
most_per_read=8
read -r frames_decoded misdecodes learning skipped out_of_step jumped missing jumps_sent < <(
    awk -v f="$frame_bytes" -v whole="$whole" -v most="$most_per_read" '
        function byte(h) { return index("0123456789ABCDEF", substr(h, 1, 1)) * 16 - 17 + \
                                  index("0123456789ABCDEF", substr(h, 2, 1)) }
        # The decodes after a read, newest first, against the frames that read could end.
        function match_group(   i, q, p) {
            q = to
            for (i = groups; i >= 1; i--) {
                for (p = q; p > last && sent[p] != group[i]; p--) {}
                if (p <= last) { bad++; continue }
                decoded++
                on_air[p] = 1
                if (!first || p < first) first = p
                if (i == groups) newest = p
                q = p - 1
            }
            if (groups && newest > last) last = newest
            groups = 0
            newest = 0
        }
        NR == FNR {
            sent[++n] = $0
            # Minutes first (the device with the network port); byte 4 holds both tenths.
            shot = byte($6) * 10 + int(byte($5) / 10)
            game = (byte($3) * 60 + byte($4)) * 10 + byte($5) % 10
            if (n > 1 && (shot > last_shot || game > last_game)) { jump[n] = 1; jumps++ }
            last_shot = shot
            last_game = game
            next
        }
        $1 == "R" {
            match_group()
            from = int(bytes / f) + 1
            bytes += $2
            to = int(bytes / f)
            if (whole && $2 % f == 0 && $2 / f > most)
                for (q = from; q < to; q++) backlog[q] = 1
            for (q = from; lost && q <= to; q++) stretch[q] = 1
            next
        }
        $1 == "L" { lost = 1; for (q = from; q <= to; q++) stretch[q] = 1; next }
        $1 == "S" { lost = 0; next }
        {
            frame = $2
            for (i = 3; i <= NF; i++) frame = frame " " $i
            group[++groups] = frame
        }
        END {
            match_group()
            for (q = first + 1; first && q <= n; q++) {
                if (on_air[q]) continue
                if (backlog[q]) skipped++
                else if (stretch[q]) held++
                else if (jump[q]) jumped++
                else missing++
            }
            print decoded + 0, bad + 0, (first ? first - 1 : n), skipped + 0, held + 0, \
                jumped + 0, missing + 0, jumps + 0
        }
    ' "$work/sent-frames.txt" "$work/on-air.txt")
metrics="$( (exec 4<>"/dev/tcp/127.0.0.1/$web_port" &&
    printf 'GET /metrics HTTP/1.0\r\n\r\n' >&4 && timeout 5 cat <&4) 2>/dev/null || true)"
held_back="$(sed -n 's/^korvane_frames_held_back_total{reason="\([a-z_]*\)"} \([0-9]*\).*/\1 \2/p' \
    <<<"$metrics" | paste -sd, -)"
held() { sed -n "s/^korvane_frames_held_back_total{reason=\"$1\"} \([0-9]*\).*/\1/p" <<<"$metrics"; }
held_out_of_step="$(held out_of_step)"
held_incomplete="$(held incomplete)"
held_unconfirmed="$(held unconfirmed)"
syncs="$(grep -c '已与控制台帧同步' "$soak_log" || true)"
last_decoded="$(grep '解析数据数组: ' "$soak_log" | tail -1 | sed "s/.*解析数据数组: //; s/[][',]//g" |
    awk -v f="$frame_bytes" '{ s = $(NF - f + 1); for (i = NF - f + 2; i <= NF; i++) s = s " " $i; print s }')"
last_shown="$(grep '输出时间 - ' "$soak_log" | tail -1 | sed 's/.*输出时间 - //')"
quarter="$(sed -n 's/单节时间: \([^,]*\),.*/\1/p' <<<"$last_shown")"
attack="$(sed -n 's/.*进攻时间: \(.*\)$/\1/p' <<<"$last_shown")"
file_text="$(cat "$work/output/korvane.json" 2>/dev/null || true)"
http_text="$( (exec 4<>"/dev/tcp/127.0.0.1/$web_port" &&
    printf 'GET /api/time HTTP/1.0\r\n\r\n' >&4 && timeout 5 cat <&4) 2>/dev/null || true)"
polls="$(awk '$1 == "soak" { n += $3 } END { print n + 0 }' "$work/polls.txt")"
poll_errors="$(awk '$1 == "soak" { n += $8 } END { print n + 0 }' "$work/polls.txt")"
poll_slow="$(awk '$1 == "soak" { n += $9 } END { print n + 0 }' "$work/polls.txt")"
poll_p99_worst="$(awk '$1 == "soak" && $6 > m { m = $6 } END { print m + 0 }' "$work/polls.txt")"
poll_max="$(awk '$1 == "soak" && $7 > m { m = $7 } END { print m + 0 }' "$work/polls.txt")"
poll_failed_runs="$(grep -c 'poller run failed' "$work/polls.txt" || true)"

command_host quit '^host: closing'
host_status=0
for ((i = 0; i < 300; i++)); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$host_pid" 2>/dev/null; then
    echo "soak: the host did not close within 15 s" >&2
    host_status=124
else
    wait "$host_pid" || host_status=$?
fi

failures=()
[ "$poll_errors" -eq 0 ] && [ "$poll_failed_runs" -eq 0 ] && [ "$polls" -gt 0 ] ||
    failures+=("polls: $poll_errors errors, $poll_failed_runs failed runs, $polls answered")
[ "$silent_status" -eq 0 ] || failures+=("silent client: $(cat "$work/silent.txt")")
[ "$sim_status" -eq 0 ] || failures+=("simulator exited with $sim_status")
[ "$sent" -eq "$frames" ] || failures+=("simulator sent $sent frames of $frames")
[ "$dropped" -eq 0 ] || failures+=("simulator dropped $dropped frames (reader not keeping up)")
[ "$bytes_read" -eq $((sent * frame_bytes)) ] ||
    failures+=("read $bytes_read bytes of the $((sent * frame_bytes)) sent")
if [ -z "$split_max_ms" ]; then
    [ "$split_chunks" -eq 0 ] || failures+=("$split_chunks chunks held part of a frame")
    [ "$chunks" -eq $((sent - shared)) ] ||
        failures+=("read $chunks chunks for $sent frames, $shared of them in backlogs")
fi
[ "${reader_count:-0}" -eq "$chunks" ] ||
    failures+=("the reader counted ${reader_count:-none} reads, the log shows $chunks")
[ "$misdecodes" -eq 0 ] && [ "$decode_failures" -eq 0 ] ||
    failures+=("$misdecodes decodes of no frame sent, $decode_failures decode failures")
[ "$learning" -le "$rate" ] ||
    failures+=("the console was learned only after $learning frames (one second: $rate)")
if [ -z "$split_max_ms" ]; then
    [ -n "$held_out_of_step" ] || failures+=("no held-back counts in /metrics")
    [ "$missing" -eq 0 ] ||
        failures+=("$missing frames not on air, neither skipped, held back while the step was lost nor a jump")
    [ "${held_incomplete:-1}" -eq 0 ] ||
        failures+=("held back: $held_incomplete incomplete")
    [ "${held_unconfirmed:-1}" -le "$jumps_sent" ] ||
        failures+=("held back: $held_unconfirmed as jumps, the simulator's clock jumped $jumps_sent times")
else
    not_on_air=$((sent - learning - frames_decoded))
    [ $((not_on_air * 5)) -le $((sent - learning)) ] ||
        failures+=("$not_on_air of the $((sent - learning)) frames after learning were not decoded")
fi
[ -n "$last_sent" ] && [ "$last_sent" = "$last_decoded" ] ||
    failures+=("last frame sent '$last_sent', last frame decoded '$last_decoded'")
grep -q "\"quarter_time\": \"$quarter\"" <<<"$file_text" &&
    grep -q "\"attack_time\": \"$attack\"" <<<"$file_text" ||
    failures+=("output file does not show the last frame ($quarter $attack): $file_text")
grep -q "\"quarter_time\":\"$quarter\",\"attack_time\":\"$attack\"" <<<"$http_text" ||
    failures+=("/api/time does not show the last frame ($quarter $attack)")
[ "$fd_after" -le "$fd_before" ] ||
    failures+=("open descriptors grew from $fd_before to $fd_after")
[ "$host_status" -eq 0 ] || failures+=("the host exited with $host_status")
grep -q 'HTTP服务器已停止' "$work/console.log" || failures+=("the service did not stop on close")

echo
echo "idle ($idle_s s, port connected, service running, no frames, no polls):" \
    "$(awk -v n="$idle_ns" -v s="$idle_s" 'BEGIN { printf "%.3f", 100 * n / 1e9 / s }') % of one" \
    "core ($((idle_ns / 1000)) us; $idle_ticks ticks at $hz Hz)"
awk -F'\t' -v s="$idle_s" \
    '{ printf "  thread %-16s %.3f %% (%d us)\n", $2, 100 * $3 / 1e9 / s, $3 / 1000 }' \
    "$work/idle-threads.tsv"
soak_ticks=$((soak_end_ticks - soak_start_ticks))
echo "soak ($soak_wall_s s): CPU $(percent "$soak_ticks" "$soak_wall_s") % of one core"
echo "frames: sent $sent, dropped by the simulator $dropped, chunks read $chunks (reader count" \
    "${reader_count:-none}), decoded $decoded, decode failures $decode_failures"
echo "frames decoded as sent: $frames_decoded; decodes of no frame sent (mis-decodes):" \
    "$misdecodes; held back while the console was learned: $learning; later, skipped in a" \
    "backlog: $skipped, held back while the step was lost: $out_of_step, jumps held back until" \
    "confirmed: $jumped (the simulator's clock jumped $jumps_sent times), none of these:" \
    "$missing; discard lines: $discards"
echo "held back over the run, the idle part included (pieces, by reason): ${held_back:-none read};" \
    "syncs $syncs"
if [ -z "$split_max_ms" ]; then
    echo "bytes: sent $((sent * frame_bytes)), read $bytes_read; chunks with part of a frame:" \
        "$split_chunks; frames that shared a chunk with the frame before: $shared"
else
    echo "bytes: sent $((sent * frame_bytes)), read $bytes_read"
fi
echo "last frame: $last_sent -> $quarter $attack, in the file and in /api/time"
echo "polls: $polls answered, $poll_errors errors, $poll_slow slow connects, worst run p99" \
    "$poll_p99_worst ms, max $poll_max ms"
cat "$work/silent.txt"
echo "memory (VmRSS): $(mb "$rss_first") MiB at the start, $(mb "$rss_start") MiB after the" \
    "$warmup_s s warm-up, $(mb "$rss_end") MiB at the end: growth after warm-up" \
    "$(mb $((rss_end - rss_start))) MiB"
echo "descriptors: $fd_before before the traffic, $fd_after after; threads: $threads_before," \
    "$threads_after"
echo "samples (elapsed s, VmRSS kB, descriptors, threads, CPU ticks):"
sed 1d "$work/samples.tsv" | awk -F'\t' -v every="$sample_every_s" \
    'every == 1 || NR % 2 == 1 { printf "  %s\n", $0 }' | tr '\t' ' '
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}"
    exit 1
fi
echo "soak: passed"
