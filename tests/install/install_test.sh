#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would:
# the installed zelnor-detect with the installed model (and no other) and
# the installed fast model, a
# program built against the CMake package, the same program built with
# pkg-config, the installed Python module with the installed set, the man
# pages and the desktop entry. Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
sample=$source/samples/vtest-frame-490.jpg
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The installed tool finds the installed model.
mkdir "$work/tool"
(cd "$work" && "$prefix/bin/zelnor-detect" --quiet --output tool "$sample" >/dev/null 2>&1)
expected=$work/tool/QORV_PD.txt
[ -s "$expected" ] || fail "the installed zelnor-detect found no one in the sample"
"$prefix/bin/zelnor-detect" --version | grep -qx "zelnor-detect $version" \
    || fail "zelnor-detect --version does not give the project version"

# The fast model is installed beside it and gives its own stored results.
mkdir "$work/fast"
(cd "$work" && "$prefix/bin/zelnor-detect" --quiet --model "$prefix/share/zelnor/models/pedestrian-fast.txt" \
    --output fast "$sample" >/dev/null 2>&1) || fail "the installed fast model does not run"
cmp "$work/fast/QORV_PD.txt" "$source/tests/models/data/fast/vtest-frame-490.jpg.txt" \
    || fail "the installed fast model differs from the stored results"

# A program built against the CMake package gives the same lines.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/count_people" "$sample" > "$work/cmake.txt" 2>/dev/null
cmp "$expected" "$work/cmake.txt" || fail "the CMake-built program differs from zelnor-detect"

# Only Zelnor's own folder under include/, and each installed header
# compiles on its own with nothing of the source tree on the include path.
[ "$(ls "$prefix/include")" = zelnor ] || fail "include/ holds more than zelnor/: $(ls "$prefix/include")"
grep -rn '#include "' "$prefix/include" && fail "installed headers include others by generic names"
for header in $(cd "$prefix/include" && find zelnor -name '*.h'); do
    echo "#include <$header>" | g++ -std=c++17 -fsyntax-only -x c++ - -I"$prefix/include" \
        $(pkg-config --cflags opencv4) || fail "$header does not compile on its own"
done

# The same program built with pkg-config.
pc=$(find "$prefix" -name zelnor.pc)
[ -n "$pc" ] || fail "no zelnor.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
model=$(pkg-config --variable=modelfile zelnor)
[ -f "$model" ] || fail "pkg-config names the model $model, which does not exist"
set_file=$(pkg-config --variable=modelsetfile zelnor)
[ -f "$set_file" ] || fail "pkg-config names the model set $set_file, which does not exist"
g++ -std=c++17 -O2 "$source/tests/install/consumer/count_people.cpp" -o "$work/pc_count" \
    -DZELNOR_MODEL_SET_FILE="\"$set_file\"" $(pkg-config --cflags --libs zelnor) -lopencv_imgcodecs
"$work/pc_count" "$sample" > "$work/pkg-config.txt" 2>/dev/null
cmp "$expected" "$work/pkg-config.txt" || fail "the pkg-config-built program differs from zelnor-detect"

# The Python module finds the installed set of models next to itself and
# detects as the installed tool does with that set.
set_file=$prefix/share/zelnor/models/pedestrian-set.txt
mkdir "$work/set"
(cd "$work" && "$prefix/bin/zelnor-detect" --quiet --model "$set_file" --output set "$sample" >/dev/null 2>&1) \
    || fail "the installed set does not run"
cmp "$work/set/QORV_PD.txt" "$expected" || fail "the installed zelnor-detect does not default to the installed set"
PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3 - "$prefix" "$set_file" "$sample" "$work/set/QORV_PD.txt" <<'PY'
import os, sys
import cv2
import zelnor
prefix, set_file, sample, expected = sys.argv[1:]
assert zelnor.__file__.startswith(prefix), zelnor.__file__
detector = zelnor.Detector()
assert os.path.realpath(detector.model_path) == os.path.realpath(set_file), detector.model_path
assert zelnor.format_result_lines(detector.detect(cv2.imread(sample))) == open(expected).read()
import zelnor_dask
assert zelnor_dask.__file__.startswith(prefix)
PY

# With the installed set replaced by one of another model, the installed tool
# uses the replacement: it looks in its own tree first.
replacement=$source/tests/detector/data/example_model.txt
printf 'zelnor-model-set\nmodel %s\n' "$replacement" > "$prefix/share/zelnor/models/pedestrian-set.txt"
mkdir "$work/replaced" "$work/given"
(cd "$work" && "$prefix/bin/zelnor-detect" --quiet --output replaced "$sample" >/dev/null 2>&1) || true
(cd "$work" && "$prefix/bin/zelnor-detect" --quiet --model "$replacement" --output given "$sample" >/dev/null 2>&1) || true
cmp "$work/replaced/QORV_PD.txt" "$work/given/QORV_PD.txt" || fail "the tool did not use its installed model"
cmp -s "$work/replaced/QORV_PD.txt" "$expected" && fail "the replacement model gives the shipped model's boxes"

# Man pages: each program's, without warnings from man, its whole usage in
# the SYNOPSIS (help2man takes only a usage's first line by itself).
programs="zelnor-detect zelnor-train zelnor-eval"
[ -x "$prefix/bin/zelnor" ] && programs="$programs zelnor"
for tool in $programs; do
    page=$prefix/share/man/man1/$tool.1.gz
    zcat "$page" | grep -q "^\.TH ${tool^^} \"\?1\"\? " || fail "no man page $page"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page: $warnings"
    synopsis=$(zcat "$page" | sed -n '/^\.SH SYNOPSIS/,/^\.SH/p')
    # The desktop application has no --help: its usage ends with FILE.
    last=FILE
    [ "$tool" = zelnor ] || last=$(sh "$source/cmake/man_help.sh" "$prefix/bin/$tool" --help | awk '/^Usage:/ { print $NF }')
    printf '%s' "$synopsis" | sed 's/\\f[BIRP]//g; s/\\[,\/]//g; s/\\-/-/g' | grep -qF -- "${last%]}" \
        || fail "the SYNOPSIS of $tool lacks the end of its usage ($last)"
    zcat "$page" | sed -n '/^\.SH DESCRIPTION/,/^\.SH/p' | sed -n '2,3p' | grep -q '^\[' \
        && fail "a usage line of $tool fell into its DESCRIPTION"
done
if [ -x "$prefix/bin/zelnor" ]; then
    [ -f "$prefix/share/icons/hicolor/scalable/apps/zelnor.svg" ] || fail "no icon"
    entry=$prefix/share/applications/zelnor.desktop
    grep -q '^Exec=zelnor %f$' "$entry" || fail "the desktop entry passes no file to zelnor"
    for type in image/jpeg image/png video/x-msvideo video/mp4; do
        grep -q "^MimeType=.*$type;" "$entry" || fail "the desktop entry does not declare $type"
    done
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$prefix/share/applications/zelnor.desktop" | grep -v hint: && fail "desktop entry" || true
    fi
fi
echo "install_test: the installed package works"
