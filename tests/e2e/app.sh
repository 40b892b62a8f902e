#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The program in a real window under Xvfb, driven with xdotool against a local xrdp: start
# picture, connect dialog, status lines, login screen, zoom and rotation buttons, the
# special-key popup, disconnect, exit; the history on the next start; a second start
# raising the first, or connecting it to the server it names; a headless one running alone. Screenshots of each step stay in $ORVIN_E2E_SHOTS (default: a temp
# directory, kept on failure) and are checked by known pixels.
set -u
source "$(dirname "$0")/../support/e2e_setup.sh" "$1"

work=$(mktemp -d /tmp/orvin-e2e.XXXXXX)  # short: the picture path must fit 39 characters
shots=${ORVIN_E2E_SHOTS:-$work/shots}
mkdir -p "$shots"
xvfb_start 480x640x24 "$work/xvfb.log" || exit 1
read -r port peer < <(bash "$support/xrdp_peer.sh" start high 2048)  # the size a stock xrdp makes
bash "$support/xrdp_peer.sh" trust "$build" "$port" "$work"  # the key question is not this test's
app=""
failures=0
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  bash "$support/xrdp_peer.sh" stop "$peer" >/dev/null 2>&1
  xvfb_stop
  if [ $failures -eq 0 ] && [ -z "${ORVIN_E2E_SHOTS:-}" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
shot() { import -window root "$shots/$1.png"; }
pixel_is() {  # step x y colour
  local got
  got=$(png_pixel "$shots/$1.png" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1: pixel $2,$3 is $got, expected $4"
}
# Clicks at (x, y) relative to window $1.
click_in() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
# Polls screenshots of step $1 until every "x y colour" given after it holds, up to 15 s; the
# last screenshot stays as the step's.
wait_pixels() {
  local step=$1 i want x y colour all
  shift
  for i in $(seq 1 150); do
    shot "$step"
    all=1
    for want in "$@"; do
      read -r x y colour <<<"$want"
      [ "$(png_pixel "$shots/$step.png" "$x" "$y")" = "$colour" ] || { all=0; break; }
    done
    [ $all -eq 1 ] && return 0
    sleep 0.1
  done
  for want in "$@"; do
    read -r x y colour <<<"$want"
    pixel_is "$step" "$x" "$y" "$colour"
  done
}
MENU_GREY="#C0C0C0"
bar_button() { xdotool mousemove $((44 + ($1 - 1) * 24 + 11)) 627 click 1; }  # image button 1..8
start_app() {  # step, then the program's arguments
  local step=$1
  shift
  "$build/orvin-rd" --registry "$work/registry.reg" "$@" >>"$work/app.log" 2>&1 &
  app=$!
  wait_window "Orvin RD" >/dev/null || fail "no main window"
  wait_pixels "$step" "240 300 #FF0000"  # the start picture
}

convert -size 40x40 xc:'#FF0000' "$work/p.gif"
printf '[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"startimage"="%s"\n' "$work/p.gif" \
  >"$work/registry.reg"
server="127.0.0.1:$port"

# A server that accepts and stays silent holds the attempt at its status lines.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True); c = s.accept(); time.sleep(120)' >"$work/silent.port" &
silent=$!
for i in $(seq 1 50); do [ -s "$work/silent.port" ] && break; sleep 0.1; done
silent_server="127.0.0.1:$(cat "$work/silent.port")"

# Types host into the connect dialog (replacing what is there) and confirms.
connect_to() {
  local dialog
  bar_button 1
  dialog=$(wait_window "Connect") || { fail "no connect dialog"; return; }
  shot "$2-dialog"
  click_in "$dialog" 80 55
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  shot "$2-typed"
  click_in "$dialog" 205 12
  wait_gone "Connect" || fail "the connect dialog stayed open"
}
# File menu item by index: 0 Connect, 1 Disconnect, 2 Properties, 3 Zoom, 4 Reset, 5 About,
# 6 Help, 7 Exit (the popup opens above the bar).
file_menu() {
  xdotool mousemove 20 627 click 1
  wait_pixels "$2" "150 590 $MENU_GREY"  # beside Exit, the last item
  xdotool mousemove 60 $((437 + 21 * $1)) click 1
}
# Answers the open box named $1 with Return (its default button, OK).
answer_box() {
  wait_window "$1" >/dev/null || { fail "no $1 box"; return; }
  wait_pixels "$2" "240 320 $MENU_GREY"  # the box, centred on the window
  xdotool mousemove 240 320
  xdotool key Return
  wait_gone "$1" || fail "the $1 box stayed open"
}
blue_pixels() {
  convert "$shots/$1.png" -crop 300x160+0+0 +repage -fx 'b>0.5 && r<0.3 && g<0.3' \
    -format '%[fx:round(mean*w*h)]' info:
}

# 1. The start picture fills the view; the bar sits below it.
start_app 01-start
pixel_is 01-start 470 610 "#FF0000"
# The X connection is driven by one libX11, the one the program links: FLTK's run-time
# lookup of XRandR must not bring a second copy of it.
linked_x11=$(ldd "$build/orvin-rd" | sed -n 's/.*libX11\.so\.[0-9]* => \([^ ]*\).*/\1/p')
[ -n "$linked_x11" ] || fail "the program does not link the shared libX11"
mapped_x11=$(grep -o '/[^ ]*libX11\.so[^ ]*' "/proc/$app/maps" | xargs -r -n1 readlink -f | sort -u)
[ "$mapped_x11" = "$(readlink -f "$linked_x11")" ] ||
  fail "libX11 mapped: '$mapped_x11', linked: '$linked_x11'"

# 2. Connect to the silent server: numbered status lines in blue on the black image.
connect_to "$silent_server" 02-silent
status_seen=0
for i in $(seq 1 30); do
  shot 03-status
  [ "$(blue_pixels 03-status)" -gt 50 ] && { status_seen=1; break; }
  sleep 0.1
done
[ $status_seen -eq 1 ] || fail "no status text"
pixel_is 03-status 400 500 "#000000"

# 3. Disconnect from it: the start picture is back.
file_menu 1 04-file-menu
answer_box "Warning" 05-disconnect-question
wait_pixels 06-disconnected "240 300 #FF0000"

# 4. Connect to xrdp: its login screen, fitted into the view.
connect_to "$server" 07-xrdp
wait_pixels 08-login "5 5 #0092AA" "200 450 #DBDBFF"

# 5. Zoom modes and rotation by the buttons.
bar_button 5
wait_pixels 09-one-to-one "200 300 #0092AA" "300 300 #DBDBFF" "470 605 #000000"
bar_button 6
wait_pixels 10-scaled "200 300 #DBDBFF" "200 450 #000000"
bar_button 7
wait_pixels 11-fitted "200 450 #DBDBFF" "470 600 #0092AA"
bar_button 3
wait_pixels 12-landscape "200 300 #DBDBFF" "200 450 #0092AA"
bar_button 3
wait_pixels 13-upright "200 450 #DBDBFF"

# 6. The special-key popup, above its button; Escape closes it without a choice.
bar_button 4
wait_pixels 14-key-popup "228 560 $MENU_GREY"
xdotool key Escape
wait_pixels 15-popup-closed "228 560 #0092AA"

# 7. Disconnect: the start picture again; then Exit ends the program with 0.
file_menu 1 16-file-menu
answer_box "Warning" 17-disconnect-question
wait_pixels 18-disconnected "240 300 #FF0000"
file_menu 7 19-file-menu
for i in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app"; code=$?
app=""
[ $code -eq 0 ] || fail "Exit ended with $code"
grep -q "\"hist0a\"=\"$server\"" "$work/registry.reg" || fail "no $server in the saved history"
grep -q "\"hist1a\"=\"$silent_server\"" "$work/registry.reg" || fail "no second history entry"

# 8. The next start lists both servers, newest first, in the list under the field.
start_app 20-started
bar_button 1
dialog=$(wait_window "Connect") || fail "no connect dialog"
wait_pixels 20-history "240 320 $MENU_GREY"
xdotool key Escape
wait_gone "Connect" || fail "the connect dialog stayed open"

# 9. A second start while this one runs ends with 0 and leaves the first running.
timeout -k 10 10 "$build/orvin-rd" --registry "$work/registry.reg" >>"$work/second.log" 2>&1
code=$?
[ $code -eq 0 ] || fail "the second start ended with $code"
kill -0 "$app" 2>/dev/null || fail "the first copy is gone"
wait_pixels 21-after-second-start "240 300 #FF0000"
# A headless start is never handed over: it runs by itself (3: no session in its second).
timeout -k 10 20 "$build/orvin-rd" --headless --exit-after 1 --registry "$work/registry.reg" \
  >>"$work/second.log" 2>&1
code=$?
[ $code -eq 3 ] || fail "a headless second start ended with $code, expected 3 (its own run)"
# A second start naming a server makes the running copy connect to it.
timeout -k 10 20 "$build/orvin-rd" --registry "$work/registry.reg" "$server" >>"$work/second.log" 2>&1
code=$?
[ $code -eq 0 ] || fail "the second start with a server ended with $code"
wait_pixels 22-connected-by-second-start "5 5 #0092AA" "200 450 #DBDBFF"
[ "$(xdotool search --name '^Orvin RD$' | wc -l)" -eq 1 ] || fail "a second window opened"
kill "$app"; wait "$app" 2>/dev/null; app=""
kill "$silent" 2>/dev/null

echo "screenshots in $shots"
if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed ($failures checks)"
exit 1
