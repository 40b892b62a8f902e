#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Session traces against real servers: xrdp's login screen at crypt levels low and high, and
# a desktop behind xrdp with xorgxrdp (a scrolling xterm, a window moved three times, the
# password typed at the login box). Each live session is recorded; its replay, as fast as
# possible, ends on the live snapshot pixel for pixel, and no trace holds the password.
#
# With ORVIN_WRITE_TRACES=DIR the traces and snapshots are also copied there (this is how
# tests/data is made: ORVIN_WRITE_TRACES=tests/data bash tests/xrdp/traces.sh BUILD).
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"
source "$source_dir/tests/support/xrdp_desktop.sh"
source "$source_dir/tests/support/png_pixel.sh"

if ! why=$(bash "$peer" check) || ! why=$(desktop_check); then
  echo "SKIP: $why"
  exit 77  # reported by ctest as skipped
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# name: the replay of name.trace ends on name.png, and the trace holds no password.
check_trace() {
  local name=$1 problems=0 differing
  "$build/orvin-rd" --headless --registry "$work/replay.reg" --replay "$work/$name.trace" \
    --replay-fast --snapshot "$work/$name.replay.png" 2>"$work/$name.replay.err" ||
    { echo "$name: replay failed"; cat "$work/$name.replay.err"; problems=1; }
  differing=$(compare -metric AE "$work/$name.png" "$work/$name.replay.png" null: 2>&1)
  [ "$differing" = "0" ] || { echo "$name: $differing pixels differ after the replay"; problems=1; }
  if grep -qaF "$DESKTOP_PASSWORD" "$work/$name.trace"; then
    echo "$name: the trace holds the password"; problems=1
  fi
  if [ "$problems" -eq 0 ] && [ -n "${ORVIN_WRITE_TRACES:-}" ]; then
    cp "$work/$name.trace" "$work/$name.png" "$ORVIN_WRITE_TRACES/"
  fi
  return "$problems"
}

record_login() {
  local level=$1 name=login_$1 port dir
  read -r port dir < <(bash "$peer" start "$level") || { echo "$name: xrdp did not start"; return 1; }
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$work/$name.reg" --exit-after 4 \
    --snapshot "$work/$name.png" --record "$work/$name.trace" "127.0.0.1:$port" 2>"$work/$name.err"
  local code=$?
  bash "$peer" stop "$dir"
  [ "$code" -eq 0 ] || { echo "$name: exit status $code"; cat "$work/$name.err"; return 1; }
  check_trace "$name"
}

record_desktop() {
  local name=desktop port dir display code moves=("300 120" "80 330" "420 220")
  read -r port dir < <(desktop_start high) || { echo "$name: xrdp did not start"; return 1; }
  timeout -k 10 90 "$build/orvin-rd" --headless --registry "$work/$name.reg" --user "$DESKTOP_USER" \
    --type "$DESKTOP_PASSWORD"$'\r' --exit-after 12 --snapshot "$work/$name.png" \
    --record "$work/$name.trace" "127.0.0.1:$port" 2>"$work/$name.err" &
  local client=$!
  if display=$(desktop_display "$dir"); then
    for move in "${moves[@]}"; do
      sleep 1.5
      desktop_move "$dir" $move >/dev/null
    done
  else
    echo "$name: the session did not start"
  fi
  wait "$client"
  code=$?
  desktop_stop "$dir"
  [ "$code" -eq 0 ] && [ -n "$display" ] || { echo "$name: exit status $code"; cat "$work/$name.err"; return 1; }
  check_trace "$name"
}

for test in "record_login low" "record_login high" record_desktop; do
  if $test; then
    echo "PASS: $test"
    passed=$((passed + 1))
  else
    echo "FAIL: $test"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
