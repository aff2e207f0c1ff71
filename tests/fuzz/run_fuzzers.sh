#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them for the given number of seconds (default 600)
# on every core: libFuzzer's fork mode, the cores shared among the targets run at once
# (KORVANE_FUZZ_TARGETS names fewer: "frame_assembler"; KORVANE_FUZZ_JOBS sets how many cores in
# all, default every one). Each run works on a scratch copy of its seed corpus under the build
# folder and leaves there its log and any crash, hang or sanitizer report it finds; the committed
# corpus is never written. It says how many inputs each target ran, how fast, for how many
# CPU-hours, and its coverage; exits non-zero if any target found something.
#
#   tests/fuzz/run_fuzzers.sh [seconds]      (KORVANE_FUZZ_BUILD picks the build folder)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${1:-600}"
build="${KORVANE_FUZZ_BUILD:-build-fuzz}"
targets=(${KORVANE_FUZZ_TARGETS:-frame_decoder http_request_head frame_assembler capture_format})
cores="${KORVANE_FUZZ_JOBS:-$(nproc)}"
jobs=$(( cores / ${#targets[@]} ))
[ "$jobs" -ge 1 ] || jobs=1
# The decoder sees at most one serial chunk (4096 bytes); request heads must be able to pass the
# parser's 8 KiB bound; the assembler's schedules take a few bytes per frame.
declare -A max_len=([frame_decoder]=4096 [http_request_head]=16384 [frame_assembler]=8192
                   [capture_format]=16384)

scripts/setup clang libclang-rt-14-dev
compiler="$(command -v clang++-14 || command -v clang++)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" "${launcher[@]}" >/dev/null
cmake --build "$build" -j 2

run_dir="$build/run-$(date +%Y%m%d-%H%M%S)"
export UBSAN_OPTIONS=print_stacktrace=1
pids=()
for target in "${targets[@]}"; do
    dir="$run_dir/$target"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp tests/fuzz/corpus/"$target"/* "$dir/corpus/"
    dict=()
    [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
    "$build/fuzz_$target" "$dir/corpus" "${dict[@]}" -fork="$jobs" \
        -max_total_time="$seconds" -timeout=5 -max_len="${max_len[$target]}" -rss_limit_mb=2048 \
        -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1 &
    pids+=($!)
done
echo "Fuzzing ${targets[*]} for ${seconds} s, ${jobs} cores each, in $run_dir"

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    dir="$run_dir/$target"
    if wait "${pids[$i]}"; then result="no finding"; else result="FAILED"; status=1; fi
    found="$(find "$dir/artifacts" -type f | wc -l)"
    [ "$found" -eq 0 ] || { result="FAILED"; status=1; }
    # The fork mode's last progress line: "#N: cov: C ft: F corp: K exec/s: R ... time: Ts".
    last="$(grep -E '^#[0-9]+: cov:' "$dir/log" | tail -n 1)"
    execs="$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
    features="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
    corpus="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")"
    rate="$(sed -n 's/.* exec\/s:\{0,1\} \([0-9]*\).*/\1/p' <<<"$last")"
    took="$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<<"$last")"
    cpu_hours="$(awk -v s="${took:-$seconds}" -v j="$jobs" 'BEGIN { printf "%.2f", s * j / 3600 }')"
    echo "$target: $result; ${execs:-?} inputs in ${took:-?} s on $jobs cores" \
         "(${rate:-?}/s, $cpu_hours CPU-hours), coverage ${cov:-?} edges, ${features:-?}" \
         "features, corpus ${corpus:-?}; $found artifacts; log $dir/log"
done
exit $status
