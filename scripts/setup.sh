#!/usr/bin/env bash
# Sets up a Debian 12 machine for TillWise POS and builds everything:
# Debian packages (only those missing), the interface's npm packages from the
# lock file, and the CMake build. Safe to run again; quick when nothing changed.
#
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev sqlite3 libbrotli-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth dbus-x11 x11-utils poppler-utils imagemagick
  libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon dbus-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "[setup] installing Debian packages: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi

# The interface's build tools need Node.js 20 or newer; Debian 12's own is 18,
# so an older one is topped up with the Node.js build published on npm.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "[setup] Node.js $node_major is too old; installing Node.js 20 from npm"
  npm install -g --no-audit --no-fund node@20
  hash -r
fi

# npm packages, from the committed lock file, only when the lock changed.
stamp="$root/ui/node_modules/.tillwise-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$root/ui/package-lock.json" "$stamp"; then
  echo "[setup] npm ci"
  (cd "$root/ui" && npm ci --no-audit --no-fund)
  cp "$root/ui/package-lock.json" "$stamp"
fi

generator=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ] && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
