#!/bin/sh
# Installs what is missing, configures, builds and runs every test headless.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
# Most tests spend their time waiting for the simulated controller's replies, not on a core
# (eight at once keep fewer than two cores busy): two tests per core, and at least six at once
# on a machine with fewer cores.
jobs=$(( $(nproc) * 2 ))
[ "$jobs" -ge 6 ] || jobs=6
ctest --test-dir build --output-on-failure --parallel "$jobs"
