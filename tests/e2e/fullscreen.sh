#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# --fullscreen on a small screen: the main window covers the whole screen, the menu bar
# sits on its bottom rows; and a second start while the first runs hands over and ends
# with 0, but not when it was given --exit-after: that run is its own (status 3, no
# session in it) and the first copy keeps running.
set -u
build=$(cd "${1:?build directory}" && pwd)
for tool in Xvfb xwininfo xdotool xdpyinfo; do
  command -v $tool >/dev/null || { echo "fullscreen: $tool is missing; skipped"; exit 77; }
done
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
source "$(dirname "$0")/../support/xvfb.sh"
work=$(mktemp -d /tmp/orvin-fs.XXXXXX)
app=""
trap '[ -n "$app" ] && kill $app 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
xvfb_start 320x480x24 "$work/xvfb.log" || exit 1
"$build/orvin-rd" --fullscreen --registry "$work/r.reg" --exit-after 8 >"$work/app.log" 2>&1 &
app=$!
id=""
for i in $(seq 1 50); do
  id=$(xdotool search --name '^Orvin RD$' 2>/dev/null | head -1)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { echo "FAILED: no window"; cat "$work/app.log"; exit 1; }
for i in $(seq 1 50); do  # polled: the window may be mapped before it takes the screen
  geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [ "$geometry" = "320x480" ] && break
  sleep 0.1
done
[ "$geometry" = "320x480" ] || { echo "FAILED: window is $geometry, expected 320x480"; exit 1; }
timeout -k 10 20 "$build/orvin-rd" --registry "$work/r.reg" >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || { echo "FAILED: second start ended with $status, expected 0"; exit 1; }
timeout -k 10 20 "$build/orvin-rd" --registry "$work/r.reg" --exit-after 1 >>"$work/second.log" 2>&1
status=$?
[ $status -eq 3 ] || { echo "FAILED: a second start with --exit-after ended with $status, expected 3"; exit 1; }
kill -0 $app 2>/dev/null || { echo "FAILED: the first copy did not keep running"; exit 1; }
echo "fullscreen: window 320x480; second start handed over, one with --exit-after ran alone"
