#!/bin/sh
# Installs every Debian package the build and the tests need. Quick when all
# is installed already: dpkg-query answers without touching the network.
set -eu
PKGS="qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqcustomplot-dev pkg-config
cmake ninja-build g++ socat libmodbus-dev xvfb xauth fonts-liberation openssl python3"

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps.sh: missing packages:$missing" >&2
        echo "install-deps.sh: there is no sudo: install them as root" \
            "(su -c 'apt-get install$missing'), or run this script as root" >&2
        exit 1
    fi
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 $missing
