#!/usr/bin/env bash
# Sets everything up and runs TillWise POS against the local demo cloud: the
# reference cloud server, seeded with a demo shop, on loopback, and the till's
# window pointed at it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-demo"
port="${TILLWISE_DEMO_PORT:-8787}"
"$root/scripts/setup.sh" "$build" -DTILLWISE_DEFAULT_API_URL="http://127.0.0.1:$port/api"

data="$root/out/demo"
mkdir -p "$data"
"$build/cloud/tillwise-cloud" --port "$port" --db "$data/cloud.db" --seed &
cloud=$!
trap 'kill $cloud 2>/dev/null || true' EXIT
sleep 1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[demo] no display found; running the window under Xvfb"
  xvfb-run -a "$build/host/app/tillwise"
else
  "$build/host/app/tillwise"
fi
