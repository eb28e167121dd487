#!/usr/bin/env bash
# Installs what is missing, builds, and runs zelnor-detect with the given
# arguments (for example an image or a video, and --model FILE). Says on
# standard error what it is doing while it installs and builds for the first
# time; later runs only bring the build up to date and go straight on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/tools/zelnor-detect"
say() { echo "run.sh: $*" >&2; }
first_build=false
[ -x "$program" ] || first_build=true
$first_build && say "checking the Debian packages Zelnor needs..."
"$root/scripts/install-deps.sh"
$first_build && say "building Zelnor into build/ (the first build takes a few minutes)..."
if ! log="$("$root/scripts/build.sh" "$root/build" 2>&1)"; then
    printf '%s\n' "$log" >&2
    say "the build failed (its output is above)"
    exit 2
fi
$first_build && say "built; running zelnor-detect $*"
exec "$program" "$@"
