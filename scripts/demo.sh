#!/usr/bin/env bash
# Sets everything up and runs TillWise POS against the local demo cloud: the
# reference cloud server, seeded with a demo shop, on loopback, and the till's
# window pointed at it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-demo"
port="${TILLWISE_DEMO_PORT:-8787}"
"$root/scripts/setup.sh" "$build" -DTILLWISE_DEFAULT_API_URL="http://127.0.0.1:$port/api" \
  -DTILLWISE_BUILD_TESTS=OFF -DTILLWISE_BUILD_BENCHMARKS=OFF

data="$root/out/demo"
mkdir -p "$data"
log="$data/cloud.log"
"$build/cloud/tillwise-cloud" --port "$port" --db "$data/cloud.db" --seed >"$log" 2>&1 &
cloud=$!
trap 'kill $cloud 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$log" 2>/dev/null && break
  kill -0 "$cloud" 2>/dev/null || { cat "$log"; echo "[demo] the demo cloud did not start (is port $port taken? set TILLWISE_DEMO_PORT)"; exit 1; }
  sleep 0.1
done
cat "$log"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[demo] no display found; running the window under Xvfb"
  # Names the display xvfb-run picked, so screenshots and input tools can reach it.
  xvfb-run -a sh -c 'echo "[demo] the window is on display $DISPLAY (XAUTHORITY=$XAUTHORITY)"; exec "$1"' \
    sh "$build/host/app/tillwise"
else
  "$build/host/app/tillwise"
fi
