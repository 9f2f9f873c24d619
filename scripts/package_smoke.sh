#!/usr/bin/env bash
# Builds the Debian package in a build folder, unpacks it into a throw-away
# prefix with dpkg -x (no root install) and starts the installed program
# once under Xvfb, until its debug output says the entry page has loaded.
#
# Usage: scripts/package_smoke.sh <build-dir>
set -uo pipefail
build="${1:?build dir}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch" 2>/dev/null; } || true' EXIT

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; echo "[package] cpack failed"; exit 1; }
deb="$(ls -t "$build"/tillwise_*_amd64.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || { echo "[package] no .deb in $build"; exit 1; }
echo "[package] built $(basename "$deb"); depends: $(dpkg-deb -f "$deb" Depends)"
dpkg -x "$deb" "$scratch/root"
for f in usr/bin/tillwise usr/share/applications/com.norvalinks.tillwise.desktop \
         usr/share/icons/hicolor/128x128/apps/com.norvalinks.tillwise.png; do
  [ -f "$scratch/root/$f" ] || { echo "[package] missing /$f"; exit 1; }
done
grep -q '^Exec=tillwise$' "$scratch/root/usr/share/applications/com.norvalinks.tillwise.desktop" ||
  { echo "[package] the desktop entry does not start tillwise"; exit 1; }

# Start the installed program with its own home; stop it once the entry page is in.
log="$scratch/run.log"
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_DATA_HOME="$scratch/home/data" \
XDG_CACHE_HOME="$scratch/home/cache" TILLWISE_DEBUG=1 \
  timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- \
  sh -c '"$1" >"$2" 2>&1 & pid=$!
         for i in $(seq 1 300); do
           grep -q "page loaded: tillwise://localhost/index.html" "$2" && { kill "$pid"; wait "$pid"; exit 0; }
           kill -0 "$pid" 2>/dev/null || exit 1
           sleep 0.1
         done
         kill "$pid"; exit 1' sh "$scratch/root/usr/bin/tillwise" "$log"
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "[package] the installed program did not reach its entry page"
  exit 1
fi
echo "[package] the installed program started and loaded tillwise://localhost/index.html"
