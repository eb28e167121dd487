#!/usr/bin/env bash
# Wall-clock time of N videos through one zelnor-detect process against
# zelnor_dask.py on a local cluster of several worker layouts, on this
# machine. The videos are copies of the first FRAMES frames of VIDEO.
#   bench/dask_scaling.sh BUILD_DIR VIDEO FRAMES N [N ...]
# Prints one line per layout and N: seconds and frames per second.
set -euo pipefail
build=$(realpath "$1"); video=$2; frames=$3; shift 3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -i "$video" -frames:v "$frames" -c:v mjpeg -q:v 3 -an "$work/clip.avi"
cores=$(nproc)
export PYTHONPATH="$build/python:$source_dir/python"

seconds() {  # runs the command, prints its wall-clock seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

report() {  # layout, N, seconds
    awk -v l="$1" -v n="$2" -v s="$3" -v f="$frames" 'BEGIN { printf "%-40s N=%-3s %8.1f s %8.1f frames/s\n", l, n, s, n * f / s }'
}

for n in "$@"; do
    rm -rf "$work/in" "$work/out"; mkdir -p "$work/in" "$work/out"
    for i in $(seq 1 "$n"); do ln -s "$work/clip.avi" "$work/in/video$i.avi"; done
    report "zelnor-detect, one process" "$n" \
        "$(seconds "$build/tools/zelnor-detect" --quiet --output "$work/out" "$work"/in/*.avi)"
    for layout in "1:" "3:" "5:" "$cores:" "2:1"; do  # workers:threads (empty: the default)
        workers=${layout%%:*}; threads=${layout#*:}
        options=(--workers "$workers" --quiet --output "$work/out")
        name="dask, $workers workers, threads auto"
        if [ -n "$threads" ]; then options+=(--task-threads "$threads"); name="dask, $workers workers, $threads thread each"; fi
        report "$name" "$n" "$(seconds /usr/bin/python3 "$source_dir/python/zelnor_dask.py" "${options[@]}" "$work"/in/*.avi)"
    done
done
