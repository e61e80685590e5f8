#!/usr/bin/env bash
# Installs the Debian 12 packages that building (and, with "test", testing)
# needs; only what is missing, so a ready machine is left alone.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libjpeg62-turbo-dev libxcb1-dev)
if [[ "${1:-}" == "test" ]]; then
  packages+=(libgtest-dev xvfb xauth x11-utils xdotool libx11-dev libxtst-dev strace)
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
