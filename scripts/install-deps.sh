#!/usr/bin/env bash
# Installs the Debian packages the engine needs, only when one is missing.
set -euo pipefail
PACKAGES=(build-essential cmake ninja-build libgtest-dev libbenchmark-dev zlib1g-dev
          libminizip-dev liblua5.1-0-dev libspeex-dev libogg-dev libvorbis-dev libpng-dev libjpeg62-turbo-dev libsquish-dev libhwy-dev
          python3 zip libsdl2-dev xvfb xauth x11-apps)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
