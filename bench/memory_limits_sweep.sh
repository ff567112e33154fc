#!/usr/bin/env bash
# The viewer under address-space limits from 600 MB to 3 GB, on a 240 MB model (alone, with
# the problems list, with the preview) and on 25 M empty chunks, in a release build:
#   bench/memory_limits_sweep.sh [build folder configured with -DVELMARO_SANITIZE=OFF -DVELMARO_TESTS=ON]
# Prints one line per case: the model opened, or the box came (and the window stayed usable).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
ninja -C "$build" velmaro velmaro-make-model >/dev/null
exec python3 tests/app/memory_limits.py --table full --viewer "$build/app/velmaro" \
    --make-model "$build/tests/support/velmaro-make-model"
