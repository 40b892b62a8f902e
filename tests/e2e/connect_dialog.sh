#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The connect dialog in a real window under Xvfb (no window manager) against a local xrdp,
# with a server history present: the dialog opens with the keys in the server field, so
# the user types a server at once and presses Enter and the client shows that server's
# login screen; a tap on a history entry fills the field and Enter connects to it. The
# history is saved most recently used first. Screenshots stay in $ORVIN_E2E_SHOTS
# (default: a temporary directory, kept on failure).
set -u
source "$(dirname "$0")/../support/e2e_setup.sh" "$1"

work=$(mktemp -d /tmp/orvin-dialog.XXXXXX)
shots=${ORVIN_E2E_SHOTS:-$work/shots}
mkdir -p "$shots"
app="" peer=""
failures=0
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$peer" ] && bash "$support/xrdp_peer.sh" stop "$peer" >/dev/null 2>&1
  xvfb_stop
  if [ $failures -eq 0 ] && [ -z "${ORVIN_E2E_SHOTS:-}" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

xvfb_start 480x640x24 "$work/xvfb.log" || exit 1
read -r port peer < <(bash "$support/xrdp_peer.sh" start high)
[ -n "${port:-}" ] || { echo "FAILED: xrdp did not start"; exit 1; }
bash "$support/xrdp_peer.sh" trust "$build" "$port" "$work"  # the key question is not this test's

shot() { import -window root "$shots/$1.png"; }
# Polls until window $1 has the keyboard focus (what a user sees as "it is open").
wait_focus() {
  local i
  for i in $(seq 1 150); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# Polls screenshots until pixel (x, y) has the colour, up to $5 tenths of a second.
wait_pixel() {
  local i
  for i in $(seq 1 "$5"); do
    shot "$1"
    [ "$(png_pixel "$shots/$1.png" "$2" "$3")" = "$4" ] && return 0
    sleep 0.1
  done
  fail "$1: pixel $2,$3 never became $4 (last $(png_pixel "$shots/$1.png" "$2" "$3"))"
}
click_in() {  # window x y
  local X Y WINDOW SCREEN WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
connect_button() { xdotool mousemove 57 627 click 1; }  # image button 1, GO
file_menu() {  # item index 0.. of the File popup, which opens above the bar
  xdotool mousemove 20 627 click 1
  wait_pixel file-menu 150 590 "#C0C0C0" 150  # beside Exit, the last item
  xdotool mousemove 60 $((437 + 21 * $1)) click 1
}
open_dialog() {
  connect_button
  dialog=$(wait_window "Connect") || { fail "$1: no connect dialog"; return 1; }
  wait_focus "$dialog" || fail "$1: the dialog never got the keys"
  shot "$1-open"
}
disconnect() {
  file_menu 1
  local box
  box=$(wait_window "Warning") || { fail "no disconnect question"; return; }
  wait_focus "$box" || fail "the question never got the keys"
  xdotool key Return
  wait_gone "Warning" || fail "the question stayed open"
  wait_pixel "$1" 240 300 "#FF0000" 100
}

convert -size 40x40 xc:'#FF0000' "$work/p.gif"
xrdp_ip="127.0.0.1:$port" xrdp_name="localhost:$port" nowhere="192.0.2.1:9"
{
  printf '[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"startimage"="%s"\n' "$work/p.gif"
  printf '"host"="%s"\n"hist0a"="%s"\n"hist1a"="%s"\n"hist2a"="198.51.100.7"\n' \
    "$nowhere" "$nowhere" "$xrdp_name"
} >"$work/registry.reg"

"$build/orvin-rd" --registry "$work/registry.reg" >"$work/app.log" 2>&1 &
app=$!
wait_window "Orvin RD" >/dev/null || fail "no main window"
wait_pixel 01-start 240 300 "#FF0000" 150

# 1. Typed at once: no click into the field; the old text is selected and typed over.
if open_dialog 02-typed; then
  xdotool type --delay 30 "$xrdp_ip"
  shot 02-typed-text
  xdotool key Return
  wait_gone "Connect" || fail "Enter left the dialog open"
  wait_pixel 03-login 5 5 "#0092AA" 300
  disconnect 04-disconnected
fi

# 2. A tap on a history entry fills the field; Enter connects to it. The list shows,
# newest first: the server just typed, the unreachable one, the xrdp name, the last.
if open_dialog 05-history; then
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  row_y=$((73 + 2 * 13))  # the list's third row inside the dialog
  click_in "$dialog" 40 "$row_y"
  sleep 0.5
  shot 06-entry-tapped
  xdotool search --name "^Connect\$" >/dev/null || fail "a tap on an entry closed the dialog"
  xdotool key Return
  wait_gone "Connect" || fail "Enter left the dialog open"
  wait_pixel 07-login 5 5 "#0092AA" 300
fi

file_menu 7  # Exit: the settings are written
for i in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app"; code=$?
app=""
[ $code -eq 0 ] || fail "Exit ended with $code"
grep -qx "\"host\"=\"$xrdp_name\"" "$work/registry.reg" || fail "the tapped entry was not what connected"
expected=("$xrdp_name" "$xrdp_ip" "$nowhere" "198.51.100.7")
for i in 0 1 2 3; do
  grep -qx "\"hist${i}a\"=\"${expected[$i]}\"" "$work/registry.reg" ||
    fail "history entry $i is not ${expected[$i]}: $(grep "hist${i}a" "$work/registry.reg")"
done

echo "screenshots in $shots"
if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed ($failures checks)"
exit 1
