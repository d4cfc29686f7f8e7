#!/bin/sh
# Runs the tests' simulated controller on a pseudo-terminal pair, for trying the program without
# a controller, and stops it again.
#
#   ./scripts/simulator.sh start [PORT]   builds the simulator, starts it; the program opens PORT
#   ./scripts/simulator.sh stop [PORT]    stops it and removes what start made
#
# PORT defaults to /tmp/corvane-a. The simulator answers as a supported unit (firmware 5857) with
# 25 km/h in register 229; every other register holds 0. Its other end, its input, its log and
# the two process ids live in the folder PORT.sim beside the port, which the script makes and
# marks as its own. It removes only what it made: its files in that folder by name, the folder
# once it is empty, and the port's link when socat left it behind. Install and build steps print
# on standard error; standard output says what runs where.
set -eu
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 start|stop [PORT]" >&2
    exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
command=$1
port=${2:-/tmp/corvane-a}
state=$port.sim
# The files the script makes in the state folder; the mark says the folder is the script's.
mark=made-by-simulator.sh
files="simulator.pid socat.pid input simulator.log socat.log port-target line"
# How long socat and the simulator may take to come up on a busy machine, and to end when asked.
deadline_s=60
stop_s=10

# A process id from the state folder, if that process is still the one started there.
running_pid() {
    pid=$(cat "$state/$1.pid" 2>/dev/null) || return 1
    [ -n "$pid" ] || return 1
    { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "$state/" || return 1
    echo "$pid"
}

# Ends the processes started in the state folder (by their ids) and waits for them, then
# removes the script's own files; a folder the script did not make, a file it did not make and
# a link at the port's path it did not make stay as they are.
stop_all() {
    [ -f "$state/$mark" ] || return 0
    for name in simulator socat; do
        if pid=$(running_pid "$name"); then
            kill "$pid" 2>/dev/null || true
            i=0
            while running_pid "$name" >/dev/null && [ $i -lt $((stop_s * 10)) ]; do
                sleep 0.1
                i=$((i + 1))
            done
            # One that does not end when asked (a simulator whose line went with a killed
            # socat) is not left running.
            if running_pid "$name" >/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
        fi
    done
    # socat removes its links when it ends; one left by a socat that was killed still points to
    # the pseudo-terminal socat made (whose number another program may have been given since).
    if ! running_pid socat >/dev/null && [ -L "$port" ] && [ -s "$state/port-target" ] &&
        [ "$(readlink "$port")" = "$(cat "$state/port-target")" ]; then
        rm -f "$port"
    fi
    for file in $files; do
        if [ -L "$state/$file" ] || [ -e "$state/$file" ]; then rm -f "$state/$file"; fi
    done
    # The folder goes only once nothing but the mark is left in it.
    if [ "$(ls -A "$state")" = "$mark" ]; then
        rm -f "$state/$mark"
        rmdir "$state"
    fi
}

fail() {
    echo "simulator.sh: $1" >&2
    for log in socat.log simulator.log; do
        if [ -s "$state/$log" ]; then
            echo "--- $log:" >&2
            tail -n 5 "$state/$log" >&2
        fi
    done
    stop_all
    exit 1
}

# Whether the process started in the background under that name has not ended yet. Right after
# the start it may still be the script's own fork, not yet the program, which running_pid would
# not know as its own; a process that ended waits as a zombie until the script ends.
alive() {
    pid=$(cat "$state/$1.pid" 2>/dev/null) || return 1
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 1
    ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null
}

# Waits, a tenth of a second at a time, until the test command succeeds or the deadline passes.
wait_for() {
    i=0
    until eval "$1"; do
        [ $i -lt $((deadline_s * 10)) ] || return 1
        sleep 0.1
        i=$((i + 1))
    done
}

case $command in
start)
    if running_pid simulator >/dev/null && running_pid socat >/dev/null; then
        echo "The simulated controller already runs on $port."
        exit 0
    fi
    stop_all
    if [ -e "$port" ] || [ -L "$port" ]; then
        echo "simulator.sh: $port exists already and is not this script's: give another PORT" >&2
        exit 1
    fi
    if [ -e "$state" ] || [ -L "$state" ]; then
        echo "simulator.sh: $state exists already and holds what is not this script's:" \
            "give another PORT" >&2
        exit 1
    fi

    ./scripts/install-deps.sh >&2
    [ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build build --target corvane_controller_sim >&2
    simulator=$(pwd)/build/tests/support/corvane_controller_sim

    mkdir "$state"
    : >"$state/$mark"
    # socat makes the two links a moment after it starts: the simulator opens its end only then.
    setsid socat "pty,raw,echo=0,link=$port" "pty,raw,echo=0,link=$state/line" \
        </dev/null >/dev/null 2>"$state/socat.log" &
    echo $! >"$state/socat.pid"
    wait_for '[ -e "$port" ] && [ -e "$state/line" ] || ! alive socat' ||
        fail "socat made no pseudo-terminal links within $deadline_s s"
    alive socat && running_pid socat >/dev/null || fail "socat ended"
    readlink "$port" >"$state/port-target"

    # The simulator ends when its input ends: it reads a pipe it holds open itself, so it runs
    # until it is stopped, and the script can still give it its first values through the pipe.
    mkfifo "$state/input"
    # There before the simulator's own redirect makes it, for the wait below to read.
    : >"$state/simulator.log"
    setsid "$simulator" "$state/line" <>"$state/input" >"$state/simulator.log" 2>&1 &
    echo $! >"$state/simulator.pid"
    wait_for 'grep -q "^READY" "$state/simulator.log" || ! alive simulator' ||
        fail "the simulator did not start within $deadline_s s"
    running_pid simulator >/dev/null || fail "the simulator ended"

    # A supported firmware, which the window's hardware checks accept, and 25 km/h in 229.
    printf 'set 256 5857\nset 229 6400\n' >"$state/input"
    wait_for '[ "$(grep -c "^OK" "$state/simulator.log")" -ge 2 ] ||
              grep -q "^ERR" "$state/simulator.log" || ! running_pid simulator >/dev/null' ||
        fail "the simulator did not take its first values within $deadline_s s"
    grep -q "^ERR" "$state/simulator.log" && fail "the simulator refused its first values"

    echo "The simulated controller runs on $port: firmware 5857, 25 km/h in register 229."
    echo "Stop it with: ./scripts/simulator.sh stop${2:+ $port}"
    ;;
stop)
    if running_pid simulator >/dev/null || running_pid socat >/dev/null; then
        stop_all
        echo "The simulated controller on $port is stopped."
    else
        stop_all
        echo "No simulated controller runs on $port."
    fi
    ;;
*)
    usage
    ;;
esac
