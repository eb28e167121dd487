#!/usr/bin/env bash
# Installs the Debian packages Zelnor needs to build and test, skipping those
# already present. Uses sudo when not run as root.
set -euo pipefail

packages=(g++ cmake make pkg-config python3 libopencv-dev qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth clang libclang-rt-14-dev
          python3-dev python3-pybind11 pybind11-dev python3-numpy python3-opencv python3-pytest
          python3-distributed python3-tqdm help2man desktop-file-utils dpkg-dev file ffmpeg man-db lintian
          python3-mypy python3-setuptools python3-wheel python3-pip python3-venv)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps.sh: installing the missing Debian packages: ${missing[*]}" >&2
echo "install-deps.sh: updating the package lists..." >&2
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps.sh: packages installed" >&2
