#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The real window under Xvfb against xrdp: xdotool clicks into the login box's user name
# field and types, clicks into the password field and types; the desktop snapshot then
# shows the name in the first field and masked characters in the second. A second run
# types the name with --type instead. Each step waits for what the screen shows; the
# program is then ended with SIGTERM, as a session manager would. Screenshots are left
# in the build directory.
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"
source "$source_dir/tests/support/xvfb.sh"
source "$source_dir/tests/support/png_pixel.sh"

skip() { echo "SKIP: $1"; echo "0 passed, 0 failed, 2 skipped"; exit 0; }
why=$(bash "$peer" check) || skip "$why"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$build/orvin-rd" ] || skip "no $build/orvin-rd"

# Leaks at exit are not this test's subject; in a sanitizer build their report would
# replace the exit status this test checks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
peer_dir=""
cleanup() {
  [ -n "$peer_dir" ] && bash "$peer" stop "$peer_dir"
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

xvfb_start 1024x768x24 "$work/xvfb.log" || { echo "FAIL: no X server"; exit 1; }

read -r port peer_dir < <(bash "$peer" start low) || { echo "FAIL: xrdp did not start"; exit 1; }
bash "$peer" trust "$build" "$port" "$work"  # the key question is not this test's
# One-to-one view: window coordinates are desktop coordinates.
printf '[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"zoom"=dword:00000001\n' >"$work/base.reg"

# Where xrdp draws its login box: the user name and password fields' text.
NAME_FIELD=(400 341) PASSWORD_FIELD=(400 367)
NAME_TEXT="36x12+341+336" PASSWORD_TEXT="36x12+341+362"

# Share of light pixels in a desktop area of a PNG: 1 for an empty field.
light_share() { convert "$1" -crop "$2" -colorspace gray -threshold 50% -format '%[fx:mean]' info:; }
has_text() { awk -v m="$(light_share "$1" "$2")" 'BEGIN { exit !(m < 0.95) }'; }

# The window as it is now, in window coordinates (one-to-one: desktop coordinates).
live_shot() { import -window "$window" "$work/live.png" 2>/dev/null; }
# xrdp's login screen is shown: its background in the corner (before it, the status lines
# on black would pass for text in the field).
login_screen_shown() { live_shot && [ "$(png_pixel "$work/live.png" 5 5)" = "#0092AA" ]; }
# The login box is up, its user name field drawn empty.
login_box_up() { login_screen_shown && ! has_text "$work/live.png" "$NAME_TEXT"; }
name_typed() { login_screen_shown && has_text "$work/live.png" "$NAME_TEXT"; }
both_typed() { name_typed && has_text "$work/live.png" "$PASSWORD_TEXT"; }
# Polls a check for up to 60 seconds (a loaded machine logs on and draws late).
wait_until() {
  local i
  for i in $(seq 1 300); do "$@" && return 0; sleep 0.2; done
  return 1
}

# Starts the program; waits for its window and xrdp's login box in it.
start_client() {
  local name=$1 i
  shift
  cp "$work/base.reg" "$work/$name.reg"
  "$build/orvin-rd" --registry "$work/$name.reg" --exit-after 150 \
    --snapshot "$work/$name.png" "$@" "127.0.0.1:$port" >"$work/$name.err" 2>&1 &
  client_pid=$!
  window=$(wait_window 'Orvin RD') || window=""
}

# Ends the program as a session manager would; sets code to its exit status.
end_client() {
  kill -TERM "$client_pid" 2>/dev/null
  wait "$client_pid"
  code=$?
}

passed=0
failed=0
verdict() {
  if [ "$2" -eq 0 ]; then echo "PASS: $1"; passed=$((passed + 1));
  else echo "FAIL: $1"; failed=$((failed + 1)); fi
}

# 1: typed and clicked with xdotool.
problems=0
start_client keys
if [ -z "$window" ]; then
  echo "keys: no window"; problems=1
elif ! wait_until login_box_up; then
  echo "keys: no login box in the window"; problems=1
else
  xdotool mousemove --window "$window" "${NAME_FIELD[@]}" click 1
  xdotool type --delay 80 'orvin7'
  wait_until name_typed || { echo "keys: the name did not appear"; problems=1; }
  xdotool mousemove --window "$window" "${PASSWORD_FIELD[@]}" click 1
  xdotool type --delay 80 'Pw'
  wait_until both_typed || { echo "keys: the password did not appear"; problems=1; }
  import -window root "$build/e2e-typing-screen.png"
fi
end_client
[ "$code" -eq 0 ] || { echo "keys: exit status $code, expected 0"; cat "$work/keys.err"; problems=1; }
if [ -f "$work/keys.png" ]; then
  cp "$work/keys.png" "$build/e2e-typing.png"
  has_text "$work/keys.png" "$NAME_TEXT" || { echo "keys: no user name in its field"; problems=1; }
  has_text "$work/keys.png" "$PASSWORD_TEXT" ||
    { echo "keys: the click did not move to the password field"; problems=1; }
else
  echo "keys: no snapshot"; problems=1
fi
verdict "xdotool typing and clicks reach xrdp's login box" "$problems"

# 2: --type, once the first demand active is answered.
problems=0
start_client typed --type 'orvin7'
[ -n "$window" ] && wait_until name_typed || { echo "--type: the name did not appear"; problems=1; }
end_client
[ "$code" -eq 0 ] || { echo "--type: exit status $code, expected 0"; cat "$work/typed.err"; problems=1; }
if [ -f "$work/typed.png" ]; then
  cp "$work/typed.png" "$build/e2e-typed-option.png"
  has_text "$work/typed.png" "$NAME_TEXT" || { echo "--type: no user name in its field"; problems=1; }
else
  echo "--type: no snapshot"; problems=1
fi
verdict "--type reaches xrdp's login box" "$problems"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
