#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Against xrdp at crypt levels low, medium and high the program logs on, answers the demand
# active and shows xrdp's login screen: it exits 0 after --exit-after and its snapshot has
# the login box where xrdp draws it, in the colours of xrdp's 8-bit palette. Asked for 24,
# 16 and 15 bits per pixel (xrdp giving up to 24), the screen shows the colours xrdp is
# configured with (ls_top_window_bg_color, ls_bg_color), exact once cut to the depth's bits;
# a server that gives at most 16 bits decides a session asked for 24; and a desktop asked
# for at another size (the width taken down to a multiple of 4) has that size, the login
# box in its middle.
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

# x y colour: the configured colours of xrdp.ini.in where the 8-bit run finds its palette's.
configured_pixels=(
  "10 10 #009CB5" "790 590 #009CB5" "400 96 #009CB5"
  "226 300 #FFFFFF" "300 420 #DEDEDE" "240 200 #DEDEDE" "440 340 #FFFFFF"
)

# #RRGGBB cut to the bits a pixel of the depth keeps (5-6-5 at 16, 5-5-5 at 15).
cut_to_depth() {
  local mask
  case "$2" in 16) mask=0xF8FCF8 ;; 15) mask=0xF8F8F8 ;; *) mask=0xFFFFFF ;; esac
  printf '#%06X' $(( 0x${1#\#} & mask ))
}

# Asked for depth bits at size WxH of xrdp giving up to max bits: the desktop is want_size
# and shows the configured colours (at 800x600 where the 8-bit run finds its palette's;
# elsewhere in the corners and in the box's body left of its middle, the logo filling the
# middle), cut to the bits of the depth the session runs at.
check_high_colour() {
  local depth=$1 max=$2 size=$3 want_size=$4 port dir code problems=0 entry x y want got
  local name="depth$1-max$2-$3" session=$1 w=${4%x*} h=${4#*x} pixels
  [ "$max" -lt "$depth" ] && session=$max
  pixels=("${configured_pixels[@]}")
  [ "$want_size" = 800x600 ] ||
    pixels=("10 10 #009CB5" "$((w - 10)) $((h - 10)) #009CB5" "$((w / 2 - 150)) $((h / 2)) #DEDEDE")
  if ! read -r port dir < <(XRDP_MAX_BPP=$max bash "$peer" start high); then
    echo "$name: xrdp did not start"
    return 1
  fi
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$work/$name.reg" --exit-after 8 \
    --depth "$depth" --size "$size" --snapshot "$work/$name.png" "127.0.0.1:$port" 2>"$work/$name.err"
  code=$?
  bash "$peer" stop "$dir"
  [ "$code" -eq 0 ] || { echo "$name: exit status $code, expected 0"; cat "$work/$name.err"; problems=1; }
  [ -f "$work/$name.png" ] || { echo "$name: no snapshot"; return 1; }
  got=$(identify -format '%wx%h' "$work/$name.png")
  [ "$got" = "$want_size" ] || { echo "$name: the desktop is $got, expected $want_size"; problems=1; }
  for entry in "${pixels[@]}"; do
    read -r x y want <<<"$entry"
    got=$(png_pixel "$work/$name.png" "$x" "$y")
    [ "$(cut_to_depth "$got" "$session")" = "$(cut_to_depth "$want" "$session")" ] ||
      { echo "$name: pixel ($x,$y) is $got, expected $want cut to $session bits"; problems=1; }
  done
  return "$problems"
}

# The label, then the check to run: counted as passed or failed.
report() {
  local label=$1
  shift
  if "$@"; then
    echo "PASS: $label"
    passed=$((passed + 1))
  else
    echo "FAIL: $label"
    failed=$((failed + 1))
  fi
}

for case in "24 24 800x600 800x600" "16 24 800x600 800x600" "15 24 800x600 800x600" \
  "24 16 800x600 800x600" "24 24 1024x768 1024x768" "16 24 642x480 640x480"; do
  read -r depth max size want_size <<<"$case"
  report "login screen asked for $depth bits at $size, xrdp giving up to $max" \
    check_high_colour "$depth" "$max" "$size" "$want_size"
done

for level in low medium high; do
  report "login screen at crypt level $level" check_level "$level"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
