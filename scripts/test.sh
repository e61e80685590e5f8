#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: unit, picture
# and end-to-end tests in a real X server, then the unit and picture tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_dependencies.sh test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DZIVOZADA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE e2e
ctest --test-dir build --output-on-failure -L e2e

cmake -S . -B build-sanitize -G Ninja -DZIVOZADA_WERROR=ON -DZIVOZADA_SANITIZE=ON -DZIVOZADA_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE e2e
