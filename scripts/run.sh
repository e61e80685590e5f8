#!/usr/bin/env bash
# Builds the program and runs it on the current X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_dependencies.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIVOZADA_TESTS=OFF -DZIVOZADA_BENCHMARKS=OFF
cmake --build build-release --target zivozada
exec build-release/animation_window/zivozada
