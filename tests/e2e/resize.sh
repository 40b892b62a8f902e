#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The real window under Xvfb (no window manager) changing size: it starts at the default
# 480 x 640 on a larger screen with the minimum 240 x 320 announced to window managers;
# resized with xdotool to 320 x 400, to 1000 x 700 and back, each screenshot shows the bar
# on the bottom rows at the full width and the start picture (red) filling all the rest,
# with nothing white or left over from the size before. On a screen smaller than the
# default the window starts at the screen's size. Against xrdp (where it can run): the
# fitted login screen fills the view at each size, and a one-to-one view panned to its far
# corner comes back onto the desktop when the window grows. Screenshots stay in
# $ORVIN_E2E_SHOTS (default: a temp directory, kept on failure).
set -u
build=$(cd "${1:?build directory}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/png_pixel.sh"
source "$here/../support/xvfb.sh"

for tool in Xvfb xdotool xprop import convert; do
  command -v $tool >/dev/null || { echo "resize: $tool is missing; skipped"; exit 77; }
done
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d /tmp/orvin-rs.XXXXXX)
shots=${ORVIN_E2E_SHOTS:-$work/shots}
mkdir -p "$shots"
app=""
peer=""
failures=0
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  xvfb_stop
  [ -n "$peer" ] && bash "$here/../support/xrdp_peer.sh" stop "$peer" >/dev/null 2>&1
  if [ $failures -eq 0 ] && [ -z "${ORVIN_E2E_SHOTS:-}" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A fresh X server of the given size in place of the last one; sets DISPLAY.
start_x() {
  xvfb_stop
  xvfb_start "$1" "$work/xvfb.log" || { echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
}

start_app() {
  "$build/orvin-rd" --registry "$work/registry.reg" --exit-after 120 "$@" >>"$work/app.log" 2>&1 &
  app=$!
  window=""
  local i
  for i in $(seq 1 600); do
    window=$(xdotool search --name '^Orvin RD$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || {
    echo "FAILED: no main window on $DISPLAY ($(kill -0 "$app" 2>/dev/null && echo running || echo ended))"
    cat "$work/app.log"
    exit 1
  }
}

stop_app() {
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  app=""
}

# The window's place on the screen: sets X, Y, WIDTH, HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$window")"; }

shot() { import -window root "$shots/$1.png"; }

# The colours of a block of the screenshot (x y w h), one "#RRGGBB" per line.
colours_in() {
  convert "$shots/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 -format %c histogram:info:- |
    sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | sort -u
}

# Waits until the window is w x h and the pixel (relative to it) shows colour, up to 10 s.
wait_layout() {  # step w h x y colour
  local i
  for i in $(seq 1 100); do
    geometry
    if [ "$WIDTH" = "$2" ] && [ "$HEIGHT" = "$3" ]; then
      shot "$1"
      [ "$(png_pixel "$shots/$1.png" $((X + $4)) $((Y + $5)))" = "$6" ] && { sleep 0.3; shot "$1"; return 0; }
    fi
    sleep 0.1
  done
  fail "$1: the window is ${WIDTH}x${HEIGHT}, pixel $4,$5 is $(png_pixel "$shots/$1.png" $((X + $4)) $((Y + $5)))"
  return 1
}

# What every size must show: the view (all but the 26 bottom rows) all start picture, the
# bar's rows bar-coloured at the full width where no button sits.
check_layout() {  # step w h
  local step=$1 w=$2 h=$3 view_h=$(($3 - 26)) got
  geometry
  got=$(colours_in "$step" "$X" "$Y" "$w" "$view_h" | tr '\n' ' ')
  [ "$got" = "#FF0000 " ] || fail "$step: the view ${w}x${view_h} holds $got, expected only #FF0000"
  # Right of the buttons (they end at 268) the bar's own background shows; a narrower
  # window ends in a button.
  local xs=$((w - 2))
  [ "$w" -gt 280 ] && xs="$xs $(((270 + w) / 2))"
  for x in $xs; do
    for y in $((h - 24)) $((h - 13)) $((h - 3)); do
      got=$(png_pixel "$shots/$step.png" $((X + x)) $((Y + y)))
      if [ "$w" -gt 280 ]; then
        [ "$got" = "$bar" ] || fail "$step: bar pixel $x,$y is $got, expected $bar"
      else
        [ "$got" != "#FF0000" ] || fail "$step: bar pixel $x,$y shows the view"
      fi
    done
  done
  # The bar's File button sits at its left end, on the bottom rows.
  got=$(png_pixel "$shots/$step.png" $((X + 2)) $((Y + h - 13)))
  [ "$got" != "#FF0000" ] || fail "$step: no bar at the bottom left"
}

convert -size 40x40 xc:'#FF0000' "$work/p.gif"
printf '[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"startimage"="%s"\n' "$work/p.gif" \
  >"$work/registry.reg"
bar="#E0E0E0"  # FL_LIGHT2, the bar's background

# 1. A screen larger than the default: the default size, the minimum announced.
start_x 1280x1024x24
start_app
wait_layout 01-start 480 640 240 300 "#FF0000"
check_layout 01-start 480 640
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 240 by 320" ||
  fail "the minimum size is not announced: $(xprop -id "$window" WM_NORMAL_HINTS | tr '\n' ' ')"

# 2. Smaller, larger, and back: the layout follows each size.
sizes=("320 400" "1000 700" "320 400" "240 320")
n=2
for size in "${sizes[@]}"; do
  read -r w h <<<"$size"
  step=$(printf '%02d-%dx%d' $n "$w" "$h")
  xdotool windowsize "$window" "$w" "$h"
  wait_layout "$step" "$w" "$h" $((w - 1)) $((h - 27)) "#FF0000" && check_layout "$step" "$w" "$h"
  n=$((n + 1))
done
geometry
# Right of and below the window the screen is the root's, not the window's.
got=$(png_pixel "$shots/$step.png" $((X + 250)) $((Y + 100)))
[ "$got" != "#FF0000" ] || fail "$step: the view reaches past the window's right edge"
stop_app

# 3. A screen smaller than the default: the window starts at the screen's size.
start_x 320x480x24
start_app
wait_layout 06-small-screen 320 480 160 200 "#FF0000" && check_layout 06-small-screen 320 480
stop_app

# 4. A session: the fitted desktop fills the view at each size; a one-to-one view scrolled
# to its far corner comes back onto the desktop when the window grows past it.
teal="#0092AA"  # xrdp's login screen background
if reason=$(bash "$here/../support/xrdp_peer.sh" check 2>&1); then
  read -r port peer < <(bash "$here/../support/xrdp_peer.sh" start high)
  bash "$here/../support/xrdp_peer.sh" trust "$build" "$port" "$work"
  start_x 1280x1024x24
  start_app "127.0.0.1:$port"
  if wait_layout 07-login 480 640 5 5 "$teal"; then
    for size in "320 400" "1000 700"; do
      read -r w h <<<"$size"
      step="08-login-${w}x${h}"
      xdotool windowsize "$window" "$w" "$h"
      if wait_layout "$step" "$w" "$h" $((w - 5)) $((h - 31)) "$teal"; then
        for corner in "5 5" "$((w - 5)) 5" "5 $((h - 31))"; do
          read -r cx cy <<<"$corner"
          got=$(png_pixel "$shots/$step.png" $((X + cx)) $((Y + cy)))
          [ "$got" = "$teal" ] || fail "$step: view corner $cx,$cy is $got, expected $teal"
        done
        got=$(png_pixel "$shots/$step.png" $((X + w - 2)) $((Y + h - 13)))
        [ "$got" = "$bar" ] || fail "$step: bar pixel is $got, expected $bar"
      fi
    done
    # One-to-one (bar button 5) at 320 x 400, pan mode (button 8), a drag up and left.
    xdotool windowsize "$window" 320 400
    wait_layout 09-small-again 320 400 315 369 "$teal"
    geometry
    for button in 5 8; do
      xdotool mousemove $((X + 44 + (button - 1) * 24 + 11)) $((Y + 400 - 13)) click 1
      sleep 0.5
    done
    xdotool mousemove $((X + 300)) $((Y + 350)) mousedown 1 mousemove $((X + 150)) $((Y + 200)) \
      sleep 0.2 mousemove $((X + 1)) $((Y + 1)) sleep 0.2 mouseup 1
    sleep 0.7
    shot 10-panned
    # Scrolled to (299, 226): the view's bottom right is the desktop's (618, 599) area.
    xdotool windowsize "$window" 1000 700
    if wait_layout 11-grown 1000 700 700 500 "$teal"; then
      for point in "5 5" "700 500"; do
        read -r px py <<<"$point"
        got=$(png_pixel "$shots/11-grown.png" $((X + px)) $((Y + py)))
        [ "$got" = "$teal" ] || fail "11-grown: $px,$py is $got, expected the desktop's $teal"
      done
      got=$(png_pixel "$shots/11-grown.png" $((X + 900)) $((Y + 650)))
      [ "$got" = "#000000" ] || fail "11-grown: past the desktop at 900,650 is $got, expected black"
    fi
  fi
  stop_app
else
  echo "resize: the session part skipped ($reason)"
fi

echo "screenshots in $shots"
if [ $failures -eq 0 ]; then echo "resize: 1 passed, 0 failed"; exit 0; fi
echo "resize: 0 passed, 1 failed ($failures checks)"
exit 1
