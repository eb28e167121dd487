#!/usr/bin/env bash
# Builds the Debian packages in build-deb/ (a release build for the prefix
# /usr, without tests and benchmarks): zelnor (tools and models), zelnor-gui
# (desktop application), libzelnor-dev (libraries, headers, CMake and
# pkg-config files) and python3-zelnor. Checks each with lintian (no error
# or warning at its default level), checks with apt-get --simulate that
# their dependencies can be met, and unpacks zelnor and python3-zelnor with
# dpkg -x to run their zelnor-detect and Python module on the sample.
#
# As root (CI), it then installs each package for real with dpkg -i, uses
# what it installed, and removes it again with dpkg -r, checking that every
# file it brought is gone. Installed Zelnor packages that it did not put
# there are never touched: it skips that part instead. The desktop
# application goes first, on its own; the tools and models next, on their
# own; then the Python module and the development files, each on top of
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
fail() { echo "package-test: $*" >&2; exit 1; }

cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DZELNOR_BUILD_TESTS=OFF -DZELNOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)" >/dev/null
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null)
version=$(sed -n 's/^#define ZELNOR_VERSION "\(.*\)"$/\1/p' build-deb/generated/zelnor_version.h)
packages=(zelnor zelnor-gui libzelnor-dev python3-zelnor)
declare -A deb
for package in "${packages[@]}"; do
    deb[$package]=build-deb/${package}_${version}_amd64.deb
    [ -f "${deb[$package]}" ] || fail "${deb[$package]} was not made"
    echo "package-test: ${deb[$package]}, Depends: $(dpkg-deb --field "${deb[$package]}" Depends)" >&2
done
head -1 packaging/changelog | grep -q "^zelnor ($version)" \
    || fail "packaging/changelog does not start with version $version"

# lintian at its default level: nothing but informational tags.
if command -v lintian >/dev/null; then
    report=$(lintian --tag-display-limit 0 "${deb[@]}" 2>&1 | grep -v 'running with root privileges' || true)
    if printf '%s\n' "$report" | grep -q '^[EW]:'; then
        printf '%s\n' "$report" >&2
        fail "lintian reports errors or warnings"
    fi
    echo "package-test: lintian reports no error and no warning" >&2
else
    echo "package-test: lintian is not installed (scripts/install-deps.sh installs it); not checked" >&2
fi

# Every dependency can be met from the machine's package sources.
apt-get install --simulate --no-install-recommends "${deb[@]/#/./}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg -x "${deb[zelnor]}" "$work/root"
dpkg -x "${deb[python3-zelnor]}" "$work/root"
mkdir "$work/out" "$work/expected"
"$work/root/usr/bin/zelnor-detect" --quiet --output "$work/out" samples/vtest-frame-490.jpg >/dev/null 2>&1
"$root_dir/build-deb/tools/zelnor-detect" --quiet --model models/pedestrian-set.txt --output "$work/expected" \
    samples/vtest-frame-490.jpg >/dev/null 2>&1
expected=$work/expected/QORV_PD.txt
cmp "$work/out/QORV_PD.txt" "$expected"
echo "package-test: the unpacked zelnor-detect finds $(wc -l < "$expected") people in the sample, as the build does" >&2
PYTHONPATH=$work/root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import sys, zelnor, cv2
root = sys.argv[1]
detector = zelnor.Detector()
assert detector.model_path.startswith(root), detector.model_path
assert zelnor.format_result_lines(detector.detect(cv2.imread("samples/vtest-frame-490.jpg"))) == open(sys.argv[2]).read()
' "$work/root" "$expected"
"$work/root/usr/bin/zelnor-detect" --version >&2
echo "package-test: the unpacked Python module finds its model in the package and the same people" >&2

if [ "$(id -u)" -ne 0 ]; then
    echo "package-test: not root: dpkg -i / -r of the packages skipped" >&2
    exit 0
fi
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        echo "package-test: $package is installed already; dpkg -i / -r skipped to leave it as it is" >&2
        exit 0
    fi
done

# dpkg waits for no one: another dpkg or apt run holds its lock for a while.
run_dpkg() {
    local attempt
    for attempt in $(seq 60); do
        if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
        grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; return 1; }
        sleep 5
    done
    cat "$work/dpkg.log" >&2
    return 1
}

installed=()
remove_installed() {
    local i
    for (( i=${#installed[@]}-1; i>=0; i-- )); do dpkg -r "${installed[$i]}" >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap remove_installed EXIT

install_package() {
    run_dpkg -i "${deb[$1]}" || fail "dpkg -i ${deb[$1]} failed"
    installed+=("$1")
    dpkg-query -L "$1" | while read -r path; do if [ -f "$path" ]; then echo "$path"; fi; done > "$work/$1.files"
    echo "package-test: $1 installed ($(wc -l < "$work/$1.files") files)" >&2
}

remove_package() {
    run_dpkg -r "$1" || fail "dpkg -r $1 failed"
    unset 'installed[${#installed[@]}-1]'
    local left
    left=$(while read -r path; do if [ -e "$path" ]; then echo "$path"; fi; done < "$work/$1.files")
    [ -z "$left" ] || fail "dpkg -r $1 left files behind: $left"
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed' && fail "$1 is still installed"
    echo "package-test: $1 removed, no file left" >&2
}

# The desktop application on its own (the models are only recommended).
install_package zelnor-gui
[ -x /usr/bin/zelnor ] && man -w zelnor >/dev/null 2>&1 || fail "zelnor-gui lacks the program or its man page"
grep -q '^Exec=zelnor %f$' /usr/share/applications/zelnor.desktop || fail "the installed desktop entry opens no file"
remove_package zelnor-gui

# The tools and models on their own, then each package that needs them on top.
install_package zelnor
mkdir "$work/installed"
(cd "$work/installed" && /usr/bin/zelnor-detect --quiet "$root_dir/samples/vtest-frame-490.jpg" >/dev/null 2>&1)
cmp "$work/installed/QORV_PD.txt" "$expected" || fail "the installed zelnor-detect differs from the build"
for tool in zelnor-detect zelnor-train zelnor-eval; do
    man -w "$tool" >/dev/null 2>&1 || fail "no man page of $tool installed"
done

# The Python module: the system interpreter imports it and finds the shipped model.
install_package python3-zelnor
(cd "$work" && env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c '
import sys, cv2, zelnor
assert zelnor.__file__.startswith("/usr/lib/python3/dist-packages/zelnor/"), zelnor.__file__
assert zelnor.shipped_model_path() == "/usr/share/zelnor/models/pedestrian-set.txt"
assert zelnor.format_result_lines(zelnor.Detector().detect(cv2.imread(sys.argv[1]))) == open(sys.argv[2]).read()
import zelnor_dask
' "$root_dir/samples/vtest-frame-490.jpg" "$expected") || fail "the installed Python module does not work"
remove_package python3-zelnor
[ ! -e /usr/lib/python3/dist-packages/zelnor ] || fail "python3-zelnor left /usr/lib/python3/dist-packages/zelnor"

# The development files: a program built against them with CMake and with pkg-config.
install_package libzelnor-dev
cmake -S tests/install/consumer -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/count_people" samples/vtest-frame-490.jpg 2>/dev/null | cmp - "$expected" \
    || fail "the program built with the installed CMake package differs"
g++ -std=c++17 -O2 tests/install/consumer/count_people.cpp -o "$work/pc_count" \
    -DZELNOR_MODEL_SET_FILE="\"$(pkg-config --variable=modelsetfile zelnor)\"" \
    $(pkg-config --cflags --libs zelnor) -lopencv_imgcodecs
"$work/pc_count" samples/vtest-frame-490.jpg 2>/dev/null | cmp - "$expected" \
    || fail "the program built with the installed zelnor.pc differs"
remove_package libzelnor-dev

remove_package zelnor
echo "package-test: each package installs, works and removes cleanly with dpkg" >&2
