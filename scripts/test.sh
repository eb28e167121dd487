#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once in a
# plain release build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (without the Python module: the interpreter
# does not load a sanitized extension). After the plain build it also builds
# the Debian package and runs it unpacked (scripts/package-test.sh); at the
# end it runs each fuzz target for 60 seconds (scripts/fuzz.sh). Fails when
# any test fails or the fuzzer finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
scripts/package-test.sh
scripts/build.sh build-sanitize -DZELNOR_SANITIZE=ON -DZELNOR_BUILD_BENCH=OFF -DZELNOR_BUILD_PYTHON=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")
scripts/fuzz.sh 60
