#!/usr/bin/env bash
# Runs a peer detector (zelnor-hog-peer) over the validation parts written
# by train/make_splits.py and train/make_ground_truth.py (folder SPLITS) and
# evaluates it on each, in JOBS processes at once.
#   eval/validate_peer.sh hog|dpm UPSCALE SPLITS OUT [JOBS]
# OUT gets <part>.csv (detections) and <part>.txt (the evaluator's table).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
detector=$1 upscale=$2 splits=$(cd "$3" && pwd) out=$4 jobs=${5:-4}
mkdir -p "$out/parts"
out=$(cd "$out" && pwd)
peer="${PEER:-$root/build/eval/zelnor-hog-peer}"
evaluate="$root/build/tools/zelnor-eval"
run() {  # run NAME INPUTS...: one process's share, into parts/NAME.csv
    local name=$1
    shift
    "$peer" --detector "$detector" --upscale "$upscale" --threads 1 --output "$out/chunk.$name.csv" "$@" \
        > "$out/parts/$name.time"
}
export -f run
export peer detector upscale out
video=$(realpath "$splits/$(tail -n +2 "$splits/vtest-val-frames.csv" | head -1 | cut -d, -f1)")
read -r first last < <(tail -n +2 "$splits/vtest-val-frames.csv" | head -1 | cut -d, -f2,3 | tr , ' ')
for part in penn-fudan-val inria-val; do
    tail -n +2 "$splits/$part-frames.csv" | cut -d, -f1 | sed "s|^|$splits/|" | xargs realpath |
        split -n "r/$jobs" - "$out/parts/$part.list."
done
{
    step=$(( (last - first + jobs) / jobs ))
    for ((f = first; f <= last; f += step)); do
        l=$((f + step - 1)); ((l > last)) && l=$last
        echo "vtest-val.$f --first $f --last $l $video"
    done
    for list in "$out"/parts/*.list.*; do
        echo "$(basename "$list" | sed 's/\.list\./-/') $(paste -sd ' ' "$list")"
    done
} | xargs -P "$jobs" -L 1 bash -c 'run "$@"' _
for part in vtest-val penn-fudan-val inria-val; do
    { echo "source,frame,left,top,width,height,score"
      for f in "$out"/chunk."$part"[.-]*.csv; do tail -n +2 "$f"; done; } > "$out/$part.csv"
    "$evaluate" --gt "$splits/$part.csv" --frames "$splits/$part-frames.csv" \
        --detections "$detector-$upscale=$out/$part.csv" > "$out/$part.txt"
    echo "$part: $(grep "^$detector" "$out/$part.txt")"
done
rm -f "$out"/chunk.*.csv
cat "$out"/parts/*.time | awk '{n += $3; t += $3 * $6} END {printf "mean %.1f ms per frame over %d frames\n", t / n, n}'
