#!/usr/bin/env bash
# Data latency at a latency bound: the station replays synthesized telemetry in real time
# on the system clock (the time stamps are those of capture) with --seedlink, and a
# client measures, for every sample, its arrival minus its time. Also the records and
# bytes a day that the bound costs per stream.
# usage: bench/seedlink_latency.sh BUILD_DIR [SECONDS] [LATENCY...]   (default 60 s, 1 and 0.25)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
shift 2 || true
bounds=("$@")
[ ${#bounds[@]} -eq 0 ] && bounds=(1 0.25)
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/orvex-latency-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c/rezu/pni"
cp "$top/tests/config/fixtures/demo_uno.inp" "$work/c/rezu/pni/uno.inp"
"$build/orvex-convert" --root "$work/c" > /dev/null 2>&1
"$build/orvex-synth" --seconds "$seconds" --pni "$work/c/rezu/pni/uno.pni" "$work/t.wav" > /dev/null 2>&1
cd "$work"
for bound in "${bounds[@]}"; do
  rm -rf ring
  "$build/orvex" --root c --headless --run --capture wav:t.wav --playback null \
    --ring ring --latency "$bound" --seedlink 127.0.0.1:0 2> station.err &
  station=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*SeedLink and HTTP on 127\.0\.0\.1:\([0-9]*\).*/\1/p' station.err)
    [ -n "$port" ] && break
    sleep 0.1
  done
  "$build/orvex-seedlink" --latency "127.0.0.1:$port" > client.txt
  wait "$station"
  streams=$(grep -c '^  XX_' client.txt)
  records=$(awk '/^received/ {print $2}' client.txt)
  echo "--latency $bound: $(grep '^latency' client.txt)"
  awk -v r="$records" -v s="$streams" -v t="$seconds" 'BEGIN {
    per = r / s / t * 86400
    printf "  %d records from %d streams in %d s: %.0f records and %.1f MB a day per stream\n", r, s, t, per, per * 512 / 1e6 }'
done
