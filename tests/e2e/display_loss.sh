#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The X server killed under the program in a window ends it as SIGTERM does: no abort, the
# settings saved, the snapshot written, the status 0 after a session ran (and the server
# told of the end) and 3 without one.
set -u
source "$(dirname "$0")/../support/e2e_setup.sh" "$1"

work=$(mktemp -d /tmp/orvin-e2e.XXXXXX)
read -r port peer < <(bash "$support/xrdp_peer.sh" start high)
bash "$support/xrdp_peer.sh" trust "$build" "$port" "$work"
app=""
failures=0
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  bash "$support/xrdp_peer.sh" stop "$peer" >/dev/null 2>&1
  xvfb_stop
  [ $failures -eq 0 ] && rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# case HOST|"" STATUS: a window (connected to HOST once xrdp drew its login screen for it),
# then its X server killed.
display_lost() {
  local host=$1 want=$2 name=${1:-idle} code i from
  rm -f "$work/registry.reg" "$work/shot.png"
  from=$(($(wc -l <"$peer/xrdp.log") + 1))  # what xrdp logs for this case
  xvfb_start 480x640x24 "$work/xvfb.log" || { fail "$name: no X server"; return; }
  "$build/orvin-rd" --registry "$work/registry.reg" --snapshot "$work/shot.png" $host \
    >"$work/app.log" 2>&1 &
  app=$!
  wait_window "Orvin RD" >/dev/null || fail "$name: no main window"
  if [ -n "$host" ]; then
    for i in $(seq 1 150); do
      tail -n +"$from" "$peer/xrdp.log" | grep -q "login_mode is 1" && break
      sleep 0.1
    done
  fi
  kill -KILL "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  for i in $(seq 1 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "$name: still running 15 s after its display went"
  wait "$app"
  code=$?
  app=""
  [ "$code" -eq "$want" ] || fail "$name: exit status $code, expected $want"
  grep -q "^orvin-rd: the display :[0-9]* was lost" "$work/app.log" ||
    fail "$name: the loss was not reported"
  grep -Eq "terminate called|Abort|X connection to" "$work/app.log" && fail "$name: not a clean end"
  [ -s "$work/registry.reg" ] || fail "$name: the settings were not saved"
  head -c 8 "$work/shot.png" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
    fail "$name: no snapshot written"
  if [ -n "$host" ]; then
    [ "$(png_pixel "$work/shot.png" 5 5)" = "#0092AA" ] || fail "$name: the snapshot is not the login screen"
    grep -q "\"hist0a\"=\"$host\"" "$work/registry.reg" || fail "$name: no history saved"
    tail -n +"$from" "$peer/xrdp.log" | grep -q "Received disconnection request" ||
      fail "$name: the server was not told of the end"
  fi
  if [ $failures -gt 0 ]; then cat "$work/app.log"; fi
}

display_lost "" 3
display_lost "127.0.0.1:$port" 0

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed ($failures checks)"
exit 1
