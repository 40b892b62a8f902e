#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What the user is told when there is no server, and when the server goes away in the middle
# of a session (headless message boxes print "orvin-rd: CAPTION: TEXT" on standard error).
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"
source "$source_dir/tests/support/ports.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
skipped=0

result() {
  if [ "$1" -eq 0 ]; then echo "PASS: $2"; passed=$((passed + 1)); else echo "FAIL: $2"; failed=$((failed + 1)); fi
}

no_server() {
  local code
  timeout -k 10 30 "$build/orvin-rd" --headless --registry "$work/a.reg" --exit-after 3 \
    "127.0.0.1:$(kernel_port)" 2>"$work/a.err"
  code=$?
  [ "$code" -eq 3 ] || { echo "exit status $code, expected 3"; return 1; }
  grep -qx "orvin-rd: Warning: Could not create a connection" "$work/a.err" ||
    { echo "stderr:"; cat "$work/a.err"; return 1; }
}

server_stops() {
  local port dir pid code
  read -r port dir < <(bash "$peer" start high) || { echo "xrdp did not start"; return 1; }
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$work/b.reg" --exit-after 20 \
    "127.0.0.1:$port" 2>"$work/b.err" &
  pid=$!
  # Mid-session: once xrdp has drawn its login screen for the client (15 s at most).
  for _ in $(seq 1 150); do
    grep -q "login_mode is 1" "$dir/xrdp.log" 2>/dev/null && break
    sleep 0.1
  done
  bash "$peer" stop "$dir"
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || { echo "exit status $code, expected 0 (the session had been running)"; return 1; }
  grep -qx "orvin-rd: Warning: Server has closed the session" "$work/b.err" ||
    { echo "stderr:"; cat "$work/b.err"; return 1; }
}

no_server
result $? "no server: \"Could not create a connection\""
if why=$(bash "$peer" check); then
  server_stops
  result $? "xrdp stopped in mid-session: \"Server has closed the session\""
else
  echo "SKIP: xrdp stopped in mid-session ($why)"
  skipped=1
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77  # reported by ctest as skipped
