#!/bin/sh
# Makes docs/main-window.png, the README's picture: the program's own grab of its main window
# (1280 x 800), connected to the simulated controller on /tmp/corvane-a, on the offscreen platform (no display
# needed). Run it again after a change to the window.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
port=/tmp/corvane-a
picture=$root/docs/main-window.png

./scripts/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build --target corvane-suite corvane_windowprobe >&2

if [ -e "$port" ] || [ -L "$port" ]; then
    echo "make-screenshot.sh: $port is in use: stop the simulator first" \
        "(./scripts/simulator.sh stop $port)" >&2
    exit 1
fi

work=$(mktemp -d)
cleanup() {
    ./scripts/simulator.sh stop "$port" >/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

./scripts/simulator.sh start "$port" >&2
# A settings file of its own: no download at start, nothing of run/ changed.
mkdir -p "$work/resources" "$root/docs"
printf '[General]\nfirstRun=false\n' >"$work/resources/preferences.ini"
rm -f "$picture"
(
    cd "$work"
    QT_QPA_PLATFORM=offscreen CORVANE_EXTRA_PORTS=$port CORVANE_PROBE_PORT=$port \
        CORVANE_PROBE_GRAB=$picture CORVANE_PROBE_SIZE=1280x800 \
        LD_PRELOAD=$root/build/tests/support/libcorvane_windowprobe.so \
        timeout 300 "$root/build/src/app/corvane-suite"
) >"$work/probe.log"
if [ ! -s "$picture" ]; then
    echo "make-screenshot.sh: the window made no picture:" >&2
    cat "$work/probe.log" >&2
    exit 1
fi
grep '^marked: ' "$work/probe.log" >&2 || true
echo "$picture"
