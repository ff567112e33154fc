#!/usr/bin/env bash
# Builds Velmaro and opens the bundled sample in the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMARO_TESTS=OFF >/dev/null
ninja -C build velmaro velmaro-dump
exec ./build/app/velmaro samples/sample.TMD
