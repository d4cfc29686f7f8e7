#!/bin/sh
# Installs what is missing, builds, and starts the program window.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target corvane-suite
# The program keeps its settings in resources/preferences.ini below the working directory.
mkdir -p run/resources
cd run
exec ../build/src/app/corvane-suite "$@"
