#!/bin/sh
# Installs what is missing, builds, and starts the program window.
# Standard output is the program's alone: the install and build steps print to standard error,
# so that a script can take a command-line run's line (here on the README's simulator):
#   v=$(./scripts/run.sh -i -s /tmp/corvane-a -a 229 -r)
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >&2
# Configured once: the build itself configures again when a CMakeLists.txt has changed.
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build --target corvane-suite >&2
# The program keeps its settings in resources/preferences.ini below the working directory.
mkdir -p run/resources
cd run
exec ../build/src/app/corvane-suite "$@"
