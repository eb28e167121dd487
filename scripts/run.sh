#!/usr/bin/env bash
# Installs what is missing, builds, and runs zelnor-detect with the given
# arguments (for example an image or a video, and --model FILE).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
exec "$root/build/tools/zelnor-detect" "$@"
