#!/usr/bin/env bash
# Runs a Zelnor model over the validation parts written by
# train/make_splits.py and train/make_ground_truth.py (folder SPLITS) and
# evaluates it on each: the surveillance frames, the Penn-Fudan photos and
# the INRIA crops with background images.
#   eval/validate.sh MODEL SPLITS OUT [zelnor-detect options...]
# OUT gets <part>.json (detections) and <part>.txt (the evaluator's table).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
model=$1 splits=$(cd "$2" && pwd) out=$3
shift 3
mkdir -p "$out"
detect="$root/build/tools/zelnor-detect"
evaluate="$root/build/tools/zelnor-eval"
images_of() {  # the images a frames CSV lists, as absolute paths
    tail -n +2 "$splits/$1" | cut -d, -f1 | sed "s|^|$splits/|" | xargs -r realpath
}
video=$(tail -n +2 "$splits/vtest-val-frames.csv" | head -1 | cut -d, -f1)
"$detect" --model "$model" --json --quiet --output "$out" "$@" "$(realpath "$splits/$video")" > "$out/vtest.json"
for part in penn-fudan-val inria-val; do
    mkdir -p "$out/$part"
    images_of "$part-frames.csv" | xargs "$detect" --model "$model" --json --quiet --output "$out/$part" "$@" \
        > "$out/$part.json"
done
for part in vtest-val penn-fudan-val inria-val; do
    [ "$part" = vtest-val ] && json=$out/vtest.json
    [ "$part" != vtest-val ] && json=$out/$part.json
    "$evaluate" --gt "$splits/$part.csv" --frames "$splits/$part-frames.csv" --detections "model=$json" \
        > "$out/$part.txt"
    echo "$part: $(grep "^model" "$out/$part.txt")"
done
