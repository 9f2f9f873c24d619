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
  # Named here rather than left to apt's recommends (often switched off on
  # small installs): the software GL driver and the font the web view renders
  # with under Xvfb, `file` that CPack's shared-library scan of the Debian
  # package calls, and python3 for the sync benchmark's plain-SQLite floor.
  libgl1-mesa-dri fonts-dejavu-core file python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
# Installing system packages needs root: sudo when run as another user.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; return; fi
  command -v sudo >/dev/null 2>&1 || {
    echo "[setup] needs root for: $*" >&2
    echo "[setup] run scripts/setup.sh as root once, or install sudo" >&2
    exit 1
  }
  sudo "$@"
}
if ((${#missing[@]})); then
  echo "[setup] installing Debian packages: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# The interface's build tools (Vite, ESLint, jsdom) need Node.js 20.19+, 22.13+
# or 24+; Debian 12's own is 18, so an older one is topped up with the Node.js
# 20 build published on npm, into npm's global prefix (/usr/local/bin, ahead of
# /usr/bin on PATH).
node_fits() {
  node -e 'const [a, b] = process.versions.node.split(".").map(Number);
           process.exit((a === 20 && b >= 19) || (a === 22 && b >= 13) || a >= 24 ? 0 : 1)'
}
if ! node_fits; then
  echo "[setup] Node.js $(node --version) is too old; installing Node.js 20 from npm"
  as_root npm install -g --no-audit --no-fund node@20
  hash -r
  node_fits || {
    echo "[setup] $(command -v node) is still Node.js $(node --version); put $(npm prefix -g)/bin ahead of it on PATH" >&2
    exit 1
  }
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
