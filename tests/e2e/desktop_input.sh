#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The keyboard and mouse through the real window under Xvfb, as a logged-in xrdp desktop
# receives them: xev runs inside the session under the server's pointer, and what it
# reports is read back as key symbols and buttons. xdotool drives the program's window.
# Each step waits for a marker key behind it; then the tokens between the markers must be
# exactly what was typed. The first run types on English (US), the second (the same
# session, logged in again) on US International, whose quote and apostrophe are dead keys.
set -u
build=$(cd "${1:?build directory}" && pwd)
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"
source "$source_dir/tests/support/xvfb.sh"
source "$source_dir/tests/support/xrdp_desktop.sh"

skip() { echo "SKIP: $1"; exit 77; }
why=$(bash "$peer" check) || skip "$why"
why=$(desktop_check) || skip "$why"
for tool in Xvfb xdotool xev xwininfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$build/orvin-rd" ] || skip "no $build/orvin-rd"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d /tmp/orvin-input.XXXXXX)
chmod 755 "$work"
dir="" client="" xev_pid=""
cleanup() {
  [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
  [ -n "$dir" ] && desktop_stop "$dir"
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT  # the cleanup runs on a time-out too

xvfb_start 1024x768x24 "$work/xvfb.log" || { echo "FAIL: no X server"; exit 1; }
read -r port dir < <(desktop_start low) || { echo "FAIL: the xrdp desktop did not start"; exit 1; }
# One-to-one view: window coordinates are desktop coordinates. The key question is not this
# test's: a headless run stores the key first.
printf '[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"zoom"=dword:00000001\n' >"$work/trust-seed.reg"
bash "$peer" trust "$build" "$port" "$work" || { echo "FAIL: the key was not stored"; exit 1; }

# xev's window on the desktop (twm gives the keys to the window under the pointer); a point
# inside it, in the program's 480-pixel wide view.
XEV_GEOMETRY=300x200+400+300 INSIDE=(430 345) ALSO_INSIDE=(450 380)
GO_BUTTON=(55 627)  # image button 1 of the menu bar: a warning box during a session

# xev's report as words, releases left out: "K:name" a key pressed, "B1".."B5" a button
# pressed, "M" a move.
tokens() {
  awk '/^KeyPress/ {e = "K"; next} /^ButtonPress/ {e = "B"; next} /^MotionNotify/ {e = "M"; next}
       /^[A-Z]/ {e = ""; next}
       e == "K" && /keysym/ { s = $0; sub(/.*keysym 0x[0-9a-f]+, /, "", s); sub(/\).*/, "", s)
                              print "K:" s; e = "" }
       e == "B" && /button/ { s = $0; sub(/.*button /, "", s); sub(/,.*/, "", s); print "B" s; e = "" }
       e == "M" { print "M"; e = "" }' "$work/xev.log"
}
# The words after the last `from` up to the next `to`, on one line; moves left out.
between() {
  tokens | grep -vx M | awk -v from="K:$1" -v to="K:$2" '$0 == from {n = 0; delete w; on = 1; next}
    on && $0 == to {for (i = 1; i <= n; i++) printf "%s%s", w[i], (i < n ? " " : ""); print ""; exit}
    on {w[++n] = $0}'
}
wait_until() {
  local i
  for i in $(seq 1 300); do "$@" && return 0; sleep 0.2; done
  return 1
}
# Whether xev reported the word since the current run began (`since` words before it).
since=0
has_token() { tokens | tail -n +$((since + 1)) | grep -qx "$1"; }
# Types a marker until xev has it (a key typed before the session takes input is lost).
marker() {
  local i
  for i in $(seq 1 10); do
    xdotool key "$1"
    for _ in 1 2 3 4 5 6 7 8 9 10; do has_token "K:$1" && return 0; sleep 0.2; done
  done
  return 1
}

passed=0 failed=0
check() {
  local name=$1 got=$2 want=$3
  if [ "$got" = "$want" ]; then echo "PASS: $name"; passed=$((passed + 1))
  else echo "FAIL: $name: got '$got', expected '$want'"; failed=$((failed + 1)); fi
}

# Starts the program on a keyboard, logs in, and waits for its window and xev's pointer.
start_client() {
  local keyboard=$1
  cp "$work/trust-seed.reg" "$work/r$keyboard.reg"
  "$build/orvin-rd" --registry "$work/r$keyboard.reg" --keyboard "$keyboard" \
    --user "$DESKTOP_USER" --type "$DESKTOP_PASSWORD"$'\r' --exit-after 150 \
    "127.0.0.1:$port" >"$work/client$keyboard.log" 2>&1 &
  client=$!
  window=$(wait_window "127\\.0\\.0\\.1:$port .* Orvin RD") || return 1
  xdotool mousemove --window "$window" "${INSIDE[@]}"
}

end_client() {
  kill -TERM "$client" 2>/dev/null
  wait "$client" 2>/dev/null
  client=""
}

hovered() {
  xdotool mousemove --window "$window" "${ALSO_INSIDE[@]}" mousemove --window "$window" "${INSIDE[@]}"
  has_token M
}

if ! start_client 1; then
  echo "FAIL: no window named after the server"; cat "$work/client1.log"; exit 1
fi
check "the title names the server" "$(xdotool getwindowname "$window")" "127.0.0.1:$port – Orvin RD"
display=$(desktop_display "$dir") || { echo "FAIL: the session did not start"; exit 1; }
: >"$work/xev.log"
chown "$DESKTOP_USER:" "$work/xev.log"
desktop_x "$dir" "$display" sh -c "exec xev -geometry $XEV_GEOMETRY >'$work/xev.log' 2>&1" &
xev_pid=$!
wait_until hovered || { echo "FAIL: the pointer never reached xev"; exit 1; }
check "hover reaches the server" "$(has_token M && echo moved)" moved

marker a
xdotool key alt+f shift+Tab ctrl+shift+x Num_Lock Left Up Home Delete Num_Lock Escape
marker z
check "modifiers, arrows with Num Lock on, Esc" "$(between a z)" \
  "K:Alt_L K:f K:Shift_L K:ISO_Left_Tab K:Control_L K:Shift_L K:X K:Num_Lock K:Left K:Up K:Home K:Delete K:Num_Lock K:Escape"

marker b
xdotool type 'ăĄė€'
marker c
check "characters English (US) cannot type are not sent" "$(between b c)" ""

marker d
xdotool click 1 click 1 click 3 click 2 click 4 click 5
marker e
check "a double click, right, middle, wheel" "$(between d e | tr -d ' K:a-z')" "B1B1B3B2B4B5"

# A box over the window takes the keys; when it closes they come back to the desktop, also
# with the pointer elsewhere (typed once each: a marker tries until one arrives).
marker f
xdotool mousemove --window "$window" "${GO_BUTTON[@]}" click 1
sleep 1
xdotool mousemove 900 700 key Return
sleep 0.5
xdotool key q w
marker g
check "keys after a box reach the server" "$(between f g)" "K:q K:w"

geometry() { xwininfo -id "$(xdotool search --name "Orvin RD$" | head -1)" |
  awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
is_geometry() { [ "$(geometry)" = "$1" ]; }
wait_until hovered  # the pointer back over xev
marker h
xdotool key ctrl+alt+Return
wait_until is_geometry 1024x768
full=$(geometry)
xdotool key alt+Tab
xdotool key ctrl+alt+Return
wait_until is_geometry 480x640
marker i
check "Ctrl+Alt+Return toggles full screen, Alt+Tab goes to the server" \
  "$full $(geometry) $(between h i)" "1024x768 480x640 K:Control_L K:Alt_L K:Alt_L K:Tab K:Control_L K:Alt_L"
end_client

since=$(tokens | wc -l)
if ! start_client 0; then
  echo "FAIL: the second run has no window"; cat "$work/client0.log"; exit 1
fi
wait_until hovered
marker j
xdotool type --delay 30 '"open" l'"'"'eau'
marker k
check "US International types quotes as dead key and space" \
  "$(between j k | tr ' ' '\n' | grep -v -e Shift_L | tr '\n' ' ')" \
  "K:quotedbl K:space K:o K:p K:e K:n K:quotedbl K:space K:space K:l K:apostrophe K:space K:e K:a K:u "
end_client

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
