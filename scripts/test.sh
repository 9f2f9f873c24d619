#!/usr/bin/env bash
# Sets everything up and runs every test: the C++ tests (ctest, including the
# real-window tests under Xvfb) and the interface's Vitest suites, which drive
# the real SQL plug-in and the real reference cloud server.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build" || { echo "[test] setup failed"; exit 1; }

status=0
echo "[test] ctest"
(cd "$build" && ctest --output-on-failure --timeout 600) || status=1

(cd "$root/ui" && echo "[test] lint" && npm run --silent lint) || status=1
echo "[test] vitest"
(cd "$root/ui" && TILLWISE_BUILD_DIR="$build" npx vitest run) || status=1

echo "[test] journeys in the real window"
(cd "$root/ui" && TILLWISE_BUILD_DIR="$build" JOURNEY_OUT="$build/journeys" \
  xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- node journeys/run.mjs) || status=1

# --- The Debian package: built with CPack, unpacked into a throw-away prefix
# (dpkg -x, no root install) and started once under Xvfb to its entry page.
echo "[test] Debian package"
"$root/scripts/package_smoke.sh" "$build" || status=1

if [ "$status" -ne 0 ]; then echo "[test] FAILED"; else echo "[test] all passed"; fi
exit "$status"
