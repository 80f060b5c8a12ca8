#!/usr/bin/env bash
# The monitor page in a real browser: the station replays synthesized telemetry with a
# quake (channels 1-5) and keeps serving; headless Chromium opens the page and checks
# the live traces, the helicorder, the events and the state it drew, and that nothing
# went wrong in the page. The screenshot is kept in ARTIFACTS.
# usage: monitor_page_test.sh BUILD_DIR SOURCE_DIR ARTIFACTS_DIR
set -euo pipefail
build=$1
src=$2
artifacts=$3
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/orvex-page-XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; wait "$pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/c/rezu/pni"
cp "$src/tests/config/fixtures/demo_uno.inp" "$work/c/rezu/pni/uno.inp"
"$build/orvex-convert" --root "$work/c" > /dev/null
slots=()
band=680
for ch in 1 2 3 4 5 6 7 8 9 10; do
  if [ "$ch" -le 5 ]; then slots+=(--slot "$ch=$band:quake:40:60"); else slots+=(--slot "$ch=$band:noise:1.5"); fi
  [ $((ch % 2)) -eq 0 ] && band=$((band + 340))
done
"$build/orvex-synth" --seconds 100 --seed 3 --line-noise 20 "${slots[@]}" "$work/telemetry.wav" > /dev/null

cd "$work"
"$build/orvex" --root "$work/c" --headless --run --fast --keep-serving --seedlink 127.0.0.1:0 \
  --clock-start 2026-12-12T10:00:00Z --capture wav:telemetry.wav --playback null \
  --sds "$work/sds" --ring "$work/ring" --ring-size 16M 2> "$work/station.log" &
pid=$!
for _ in $(seq 1 600); do
  grep -q "end of input" "$work/station.log" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/station.log"; echo "the station ended early"; exit 1; }
  sleep 0.1
done
port=$(sed -n 's|^orvex: SeedLink and HTTP on 127.0.0.1:\([0-9]*\)$|\1|p' "$work/station.log")
[ -n "$port" ] || { cat "$work/station.log"; echo "the station does not serve"; exit 1; }

node "$build/web-npm/monitor_page.mjs" "http://127.0.0.1:$port/" "$artifacts/monitor-page.png" \
  2026-12-12T10:00:40Z 30 "$work/sds/2026/XX/NOR1/EHZ.D/XX.NOR1..EHZ.D.2026.346"

# Interrupted, the station ends cleanly.
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$work/station.log"; echo "the station ended with status $status"; exit 1; }
echo "screenshot: $artifacts/monitor-page.png"
