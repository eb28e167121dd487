#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan/UBSan) into
# build-fuzz/ and runs each for SECONDS (default 60) from its seed corpus in
# fuzz/corpus/. Inputs the fuzzer finds go to a temporary folder, not into
# the repository. Fails on the first crash, leak, undefined operation,
# timeout or memory blow-up; the failing input is kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELNOR_BUILD_FUZZ=ON \
    -DZELNOR_BUILD_APP=OFF -DZELNOR_BUILD_TESTS=OFF -DZELNOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target zelnor_fuzz_model_loader zelnor_fuzz_detect zelnor_fuzz_model_set
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in model_loader detect model_set; do
    mkdir -p "$work/$target"
    log="build-fuzz/fuzz-$target.log"
    echo "fuzz.sh: running zelnor_fuzz_$target for $seconds s (log in $log)" >&2
    if ! (cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "./fuzz/zelnor_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=8192 -print_final_stats=1 "$work/$target" "../fuzz/corpus/$target") >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz.sh: zelnor_fuzz_$target found a fault (the input is saved in build-fuzz/)" >&2
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed "s/^/fuzz.sh: $target: /" >&2
done
