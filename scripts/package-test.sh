#!/usr/bin/env bash
# Builds the Debian package zelnor_<version>_amd64.deb in build-deb/ (a
# release build for the prefix /usr, without tests and benchmarks), checks
# that apt could install it with its dependencies on this machine
# (apt-get --simulate, which changes nothing), unpacks it into a temporary
# root with dpkg -x and runs the unpacked zelnor-detect and Python module on
# the sample. The package is not installed for real: the machine stays as it
# was, so that nothing outside the work tree changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DZELNOR_BUILD_TESTS=OFF -DZELNOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)" >/dev/null
(cd build-deb && cpack -G DEB >/dev/null)
version=$(sed -n 's/^#define ZELNOR_VERSION "\(.*\)"$/\1/p' build-deb/generated/zelnor_version.h)
deb=build-deb/zelnor_${version}_amd64.deb
[ -f "$deb" ] || { echo "package-test: $deb was not made" >&2; exit 1; }
echo "package-test: $deb, Depends: $(dpkg-deb --field "$deb" Depends)" >&2

# Every dependency can be met from the machine's package sources.
apt-get install --simulate --no-install-recommends "./$deb" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root"
mkdir "$work/out"
"$work/root/usr/bin/zelnor-detect" --quiet --output "$work/out" samples/vtest-frame-490.jpg >/dev/null 2>&1
"$root_dir/build/tools/zelnor-detect" --quiet --output "$work" samples/vtest-frame-490.jpg >/dev/null 2>&1
cmp "$work/out/QORV_PD.txt" "$work/QORV_PD.txt"
echo "package-test: the unpacked zelnor-detect finds $(wc -l < "$work/out/QORV_PD.txt") people in the sample, as the build does" >&2
PYTHONPATH=$work/root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import sys, zelnor, cv2
root = sys.argv[1]
detector = zelnor.Detector()
assert detector.model_path.startswith(root), detector.model_path
assert zelnor.format_result_lines(detector.detect(cv2.imread("samples/vtest-frame-490.jpg"))) == open(sys.argv[2]).read()
' "$work/root" "$work/QORV_PD.txt"
"$work/root/usr/bin/zelnor-detect" --version >&2
echo "package-test: the unpacked Python module finds its model in the package and the same people" >&2
