#!/usr/bin/env bash
# Installs the Debian 12 packages that building (and, with "test", testing)
# needs; only what is missing, so a ready machine is left alone. With --list
# first it only prints their names (scripts/check_dependencies.sh reads them).
# Usage: scripts/install_dependencies.sh [--list] [test]
set -euo pipefail

list_only=false
if [[ "${1:-}" == "--list" ]]; then
  list_only=true
  shift
fi

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libjpeg62-turbo-dev libxcb1-dev)
if [[ "${1:-}" == "test" ]]; then
  # Xvfb and the xprop (x11-utils), strace and window managers that the
  # end-to-end tests run;
  # the Xlib, XEXT and XTEST headers of their harness.
  packages+=(libgtest-dev xvfb x11-utils strace libx11-dev libxext-dev libxtst-dev
             openbox metacity fluxbox icewm)
fi
if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
