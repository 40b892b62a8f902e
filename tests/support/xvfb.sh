# SPDX-License-Identifier: Apache-2.0
# Sourced by the window tests. An X server of their own: Xvfb picks a free display itself
# (-displayfd) and names it once it accepts clients, so no test ever talks to another
# test's server or to one it only hoped was free. -noreset: by default the server resets
# when its last client leaves, and a program opening the display in that moment (while a
# test's xdotool poll has just disconnected) is refused.
#
#   xvfb_start WIDTHxHEIGHTxDEPTH LOG   exports DISPLAY, sets xvfb_pid; 1 when none came up
#   xvfb_stop                           ends that server
#   wait_window NAME                    prints the id of the window named NAME once it exists
#   wait_gone NAME                      returns once no window is named NAME
xvfb_pid=""

xvfb_start() {
  local screen=$1 log=$2 number="" i
  local named="$log.display"
  : >"$named"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$named" >"$log" 2>&1 &
  xvfb_pid=$!
  # Generous: a loaded machine can take long to start a server.
  for i in $(seq 1 600); do
    # The number counts once its line is complete.
    [ "$(wc -l <"$named")" -ge 1 ] && { number=$(head -1 "$named"); break; }
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$number" ] || { echo "xvfb: no display came up; see $log" >&2; xvfb_stop; return 1; }
  export DISPLAY=":$number"
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}

# Both poll for up to 15 seconds (a loaded machine draws late); 1 when it did not happen.
wait_window() {
  local i id
  for i in $(seq 1 150); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

wait_gone() {
  local i
  for i in $(seq 1 150); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
