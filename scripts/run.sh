#!/usr/bin/env bash
# Builds Velmaro and shows the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMARO_TESTS=OFF >/dev/null
ninja -C build velmaro-dump
./build/app/velmaro-dump samples/sample.TMD
