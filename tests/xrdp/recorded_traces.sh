#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The traces recorded against xrdp (tests/data) replay, headless and with the default view,
# to the snapshot taken at the end of their live session, pixel for pixel: as fast as
# possible, and at their recorded speed; from a pipe too, which cannot be mapped and is read
# whole. A damaged trace is refused, and one cut short while it is replayed ends the replay.
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
data="$source_dir/tests/data"
command -v compare >/dev/null || { echo "SKIP: ImageMagick compare is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# name and extra options of each replay
cases=(
  "login_low --replay-fast" "login_high --replay-fast" "desktop --replay-fast" "login_low" "desktop"
)

# trace, when set, names the file to replay instead of the one of name.
replay_matches() {
  local name=$1 differing
  shift
  timeout -k 10 120 "$build/orvin-rd" --headless --registry "$work/r.reg" \
    --replay "${trace:-$data/$name.trace}" \
    "$@" --snapshot "$work/$name.png" 2>"$work/err" || { cat "$work/err"; return 1; }
  [ -s "$work/err" ] && { cat "$work/err"; return 1; }
  differing=$(compare -metric AE "$data/$name.png" "$work/$name.png" null: 2>&1)
  [ "$differing" = "0" ] || { echo "$name: $differing pixels differ"; return 1; }
}

for entry in "${cases[@]}"; do
  # shellcheck disable=SC2086
  if replay_matches $entry; then
    echo "PASS: replay of $entry"; passed=$((passed + 1))
  else
    echo "FAIL: replay of $entry"; failed=$((failed + 1))
  fi
done

if trace=<(cat "$data/desktop.trace") replay_matches desktop --replay-fast; then
  echo "PASS: replay of desktop from a pipe"; passed=$((passed + 1))
else
  echo "FAIL: replay of desktop from a pipe"; failed=$((failed + 1))
fi

head -c 1000 "$data/login_low.trace" >"$work/cut.trace"
"$build/orvin-rd" --headless --registry "$work/r.reg" --replay "$work/cut.trace" 2>"$work/err"
code=$?
if [ "$code" -eq 65 ] && grep -q "no readable trace" "$work/err"; then
  echo "PASS: a cut trace is refused"; passed=$((passed + 1))
else
  echo "FAIL: a cut trace ended with status $code"; failed=$((failed + 1))
fi
# Cut short by another program while it is replayed at its recorded speed (11 s): the replay
# ends at the cut with a message and status 65, instead of the program with SIGBUS.
cp "$data/desktop.trace" "$work/shrinking.trace"
"$build/orvin-rd" --headless --registry "$work/r.reg" --replay "$work/shrinking.trace" 2>"$work/err" &
pid=$!
for i in $(seq 1 200); do grep -q shrinking.trace "/proc/$pid/maps" 2>/dev/null && break; sleep 0.05; done
truncate -s 4096 "$work/shrinking.trace"
wait "$pid"
code=$?
if [ "$code" -eq 65 ] && grep -q "was cut short while it was replayed" "$work/err"; then
  echo "PASS: a trace cut while it is replayed ends the replay"; passed=$((passed + 1))
else
  echo "FAIL: a trace cut while it is replayed ended with status $code"; cat "$work/err"; failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
