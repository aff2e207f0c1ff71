#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for the given number of seconds (default
# 600), all at once (KORVANE_FUZZ_TARGETS names fewer: "frame_assembler"). Each run works on a scratch copy of its seed corpus under the
# build folder and leaves there its log and any crash, hang or sanitizer report it finds; the
# committed corpus is never written. Exits non-zero if any target found something.
#
#   tests/fuzz/run_fuzzers.sh [seconds]      (KORVANE_FUZZ_BUILD picks the build folder)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${1:-600}"
build="${KORVANE_FUZZ_BUILD:-build-fuzz}"
targets=(${KORVANE_FUZZ_TARGETS:-frame_decoder http_request_head frame_assembler capture_format})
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
    "$build/fuzz_$target" "$dir/corpus" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=5 -max_len="${max_len[$target]}" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1 &
    pids+=($!)
done
echo "Fuzzing ${targets[*]} for ${seconds} s each, in $run_dir"

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    dir="$run_dir/$target"
    if wait "${pids[$i]}"; then result="no finding"; else result="FAILED"; status=1; fi
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")"
    added="$(sed -n 's/^stat::new_units_added: *//p' "$dir/log")"
    found="$(find "$dir/artifacts" -type f | wc -l)"
    echo "$target: $result; ${execs:-?} runs (${rate:-?}/s), ${added:-?} new inputs," \
         "$found artifacts; log $dir/log"
done
exit $status
