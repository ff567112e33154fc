#!/usr/bin/env bash
# Writes every C++ source as .clang-format says (--check: only names those that differ, and fails).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(-i)
[ "${1:-}" = --check ] && mode=(--dry-run --Werror)
find platform model scene check preview hexview viewer app tests bench fuzz \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 clang-format-14 "${mode[@]}"
