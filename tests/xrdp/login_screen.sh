#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Against xrdp at crypt levels low, medium and high the program logs on, answers the demand
# active and shows xrdp's login screen: it exits 0 after --exit-after and its snapshot has
# the login box where xrdp draws it, in the colours of xrdp's 8-bit palette.
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"
source "$source_dir/tests/support/png_pixel.sh"

if ! why=$(bash "$peer" check); then
  echo "SKIP: $why"
  echo "0 passed, 0 failed, 3 skipped"
  exit 77  # reported by ctest as skipped
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# x y colour: background, the box's white frame, its body, the white input field.
expected_pixels=(
  "10 10 #0092AA" "790 590 #0092AA" "400 96 #0092AA"
  "226 300 #FFFFFF" "300 420 #DBDBFF" "240 200 #DBDBFF" "440 340 #FFFFFF"
)

check_level() {
  local level=$1 port dir code problems=0 entry x y want got
  if ! read -r port dir < <(bash "$peer" start "$level"); then
    echo "$level: xrdp did not start"
    return 1
  fi
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$work/$level.reg" --exit-after 8 \
    --snapshot "$work/$level.png" "127.0.0.1:$port" 2>"$work/$level.err"
  code=$?
  cp "$dir/xrdp.log" "$work/$level.xrdp.log" 2>/dev/null
  bash "$peer" stop "$dir"
  [ "$code" -eq 0 ] || { echo "$level: exit status $code, expected 0"; problems=1; }
  # Headless, the first use of a server's key is accepted and said once; nothing else.
  first_use="^orvin-rd: first connection to 127.0.0.1:$port; its key [0-9A-F:]* is stored\.\$"
  grep -q "$first_use" "$work/$level.err" || { echo "$level: the first use was not told"; problems=1; }
  if grep -v "$first_use" "$work/$level.err" | grep -q .; then
    echo "$level: unexpected output:"; cat "$work/$level.err"; problems=1
  fi
  if grep -Eiq 'decrypt|signature|mac (check|fail)' "$work/$level.xrdp.log"; then
    echo "$level: xrdp reports a security failure:"
    grep -Ei 'decrypt|signature|mac' "$work/$level.xrdp.log"; problems=1
  fi
  if [ -f "$work/$level.png" ]; then
    for entry in "${expected_pixels[@]}"; do
      read -r x y want <<<"$entry"
      got=$(png_pixel "$work/$level.png" "$x" "$y")
      [ "$got" = "$want" ] || { echo "$level: pixel ($x,$y) is $got, expected $want"; problems=1; }
    done
  else
    echo "$level: no snapshot"; problems=1
  fi
  [ "$problems" -eq 0 ] && cp "$work/$level.png" "$build/xrdp-login-$level.png"
  return "$problems"
}

for level in low medium high; do
  if check_level "$level"; then
    echo "PASS: login screen at crypt level $level"
    passed=$((passed + 1))
  else
    echo "FAIL: login screen at crypt level $level"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
