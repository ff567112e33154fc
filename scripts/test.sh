#!/usr/bin/env bash
# Builds everything with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
# The code style first: a source that clang-format would change fails the run.
bash scripts/format.sh --check
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARO_SANITIZE=ON -DVELMARO_TESTS=ON -DVELMARO_WERROR=ON >/dev/null
ninja -C build-test -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
# The tests that mostly wait run beside the rest, each group in a ctest of its own. Listing
# them first brings the case lists read from the test programs up to date (a build with
# VELMARO_TEST_CASES=ON has them), so that the two runs do not both rewrite them.
(
    cd build-test
    ctest -N >/dev/null
    ctest --output-on-failure -L waits -j 4 --timeout 600 >waits.log 2>&1 &
    waits=$!
    status=0
    ctest --output-on-failure -LE waits -j "$jobs" --timeout 600 || status=$?
    wait "$waits" || status=$?
    cat waits.log
    exit "$status"
)
# The Debian package: built, checked, installed, tried and removed again.
JOBS=$jobs bash scripts/package-test.sh
