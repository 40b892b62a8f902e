#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Test peer: a real desktop behind xrdp. xrdp-sesman and xrdp with the xorgxrdp back end run
# in one private mount namespace; a local test user logs in to twm with a scrolling xterm
# and a second window the test moves with xdotool.
#
#   xrdp_desktop.sh check                 exit 0 when a desktop can be started here
#   xrdp_desktop.sh start low|high        prints "PORT DIR" once xrdp listens (at most
#                                         XRDP_MAX_BPP bits per pixel, 8 when unset)
#   xrdp_desktop.sh display DIR           waits for the logged-in session; prints ":N"
#   xrdp_desktop.sh move DIR X Y          moves the second window to (X, Y)
#   xrdp_desktop.sh stop DIR              stops everything started, by process id
#
# Sourced, it defines the same as functions (desktop_check, desktop_start, ...) and
# DESKTOP_USER / DESKTOP_PASSWORD. xrdp reads the session manager's port from
# /etc/xrdp/sesman.ini and its key from /etc/xrdp/rsakeys.ini whatever -c says, so private
# copies are bound over both inside the namespace, and a private /run/xrdp holds the pid
# files and sockets; nothing in /etc/xrdp is written.
DESKTOP_USER=${DESKTOP_USER:-orvindesk}
DESKTOP_PASSWORD=${DESKTOP_PASSWORD:-Desk-7731-pw}
desktop_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

desktop_check() {
  [ "$(id -u)" -eq 0 ] || { echo "xrdp desktop: needs root (unshare -m, mount, useradd)"; return 1; }
  local tool
  for tool in xrdp xrdp-sesman xrdp-keygen twm xterm xlogo xdotool runuser useradd; do
    command -v "$tool" >/dev/null ||
      { echo "xrdp desktop: $tool is missing (packages xrdp xorgxrdp twm xterm x11-apps xdotool)"; return 1; }
  done
  [ -e /usr/lib/xorg/modules/libxorgxrdp.so ] || { echo "xrdp desktop: xorgxrdp is not installed"; return 1; }
  [ -e /etc/xrdp/rsakeys.ini ] && [ -e /etc/xrdp/sesman.ini ] ||
    { echo "xrdp desktop: /etc/xrdp is incomplete"; return 1; }
  unshare -m true 2>/dev/null || { echo "xrdp desktop: unshare -m is not permitted here"; return 1; }
}

# A port the kernel has just handed out on loopback (free now; xrdp binds it right after).
desktop_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The first of ten display numbers from 100 up that no X server holds or has held.
desktop_free_display_offset() {
  local base n used
  for base in $(seq 100 10 990); do
    used=0
    for n in $(seq "$base" $((base + 9))); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && used=1
    done
    [ "$used" -eq 0 ] && { echo "$base"; return 0; }
  done
  return 1
}

# The test user with its password and its desktop: twm, an xterm printing lines (so it
# scrolls) and an xlogo window to move.
desktop_user() {
  local home
  id "$DESKTOP_USER" >/dev/null 2>&1 || useradd -m -s /bin/sh "$DESKTOP_USER" || return 1
  echo "$DESKTOP_USER:$DESKTOP_PASSWORD" | chpasswd || return 1
  home=$(getent passwd "$DESKTOP_USER" | cut -d: -f6)
  cat >"$home/startwm.sh" <<'EOF'
#!/bin/sh
# The test desktop of xrdp_desktop.sh.
echo $$ >"$HOME/desktop.pid"
twm -f "$HOME/.twmrc" &
xterm -geometry 80x20+20+40 -e sh -c 'i=0; while [ $i -lt 100000 ]; do i=$((i+1)); echo "line $i of the scrolling test"; sleep 0.1; done' &
xlogo -geometry 160x160+560+360 &
wait
EOF
  printf 'RandomPlacement\nNoGrabServer\n' >"$home/.twmrc"
  chmod 755 "$home/startwm.sh"
  chown "$DESKTOP_USER:" "$home/startwm.sh" "$home/.twmrc"
}

desktop_wait_listening() {
  local dir=$1 pid=$2 i
  for i in $(seq 1 200); do
    grep -q "listening to port" "$dir/xrdp.log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

desktop_config() {
  local dir=$1 level=$2 port=$3 sesman_port=$4 offset=$5
  sed -e "s/@PORT@/$port/" -e "s/@CRYPT@/$level/" -e "s|@DIR@|$dir|" -e "s/@LOG_LEVEL@/DEBUG/" \
    -e "s/@MAX_BPP@/${XRDP_MAX_BPP:-8}/" "$desktop_here/xrdp.ini.in" >"$dir/xrdp.ini"
  sed -e "s/^ListenPort=.*/ListenPort=$sesman_port/" \
    -e "s/^X11DisplayOffset=.*/X11DisplayOffset=$offset/" \
    -e "s|^LogFile=xrdp-sesman.log|LogFile=$dir/sesman.log|" \
    -e "s/^EnableSyslog=true/EnableSyslog=false/" /etc/xrdp/sesman.ini >"$dir/sesman.ini"
}

desktop_start() {
  local level=${1:-high} dir port sesman_port offset pid
  case "$level" in low|medium|high) ;; *) echo "crypt level: low, medium or high" >&2; return 2;; esac
  desktop_check >&2 || return 77
  desktop_user || { echo "xrdp desktop: cannot set up user $DESKTOP_USER" >&2; return 1; }
  dir=$(mktemp -d /tmp/orvin-desktop.XXXXXX)
  chmod 755 "$dir"
  xrdp-keygen xrdp "$dir/rsakeys.ini" 512 >"$dir/keygen.out" 2>&1
  port=$(desktop_free_port) && sesman_port=$(desktop_free_port) &&
    offset=$(desktop_free_display_offset) || { echo "xrdp desktop: no free port or display" >&2; return 1; }
  desktop_config "$dir" "$level" "$port" "$sesman_port" "$offset"
  echo "$offset" >"$dir/offset"
  # unshare and sh both exec, so $! is xrdp's own pid; sesman's is written beside it.
  unshare -m sh -c "mount --bind '$dir/rsakeys.ini' /etc/xrdp/rsakeys.ini &&
    mount --bind '$dir/sesman.ini' /etc/xrdp/sesman.ini &&
    mount -t tmpfs -o mode=0755 tmpfs /run/xrdp && mkdir -m 3777 /run/xrdp/sockdir &&
    { xrdp-sesman -n -c '$dir/sesman.ini' >'$dir/sesman.out' 2>&1 & echo \$! >'$dir/sesman.pid'; } &&
    exec xrdp -n -c '$dir/xrdp.ini'" </dev/null >"$dir/xrdp.out" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/xrdp.pid"
  if ! desktop_wait_listening "$dir" "$pid"; then
    echo "xrdp desktop: xrdp did not start; see $dir" >&2
    desktop_stop "$dir"
    return 1
  fi
  echo "$port $dir"
}

# The display of the session once its X server and the second window are up.
desktop_display() {
  local dir=$1 offset n i
  offset=$(cat "$dir/offset")
  for i in $(seq 1 600); do
    for n in $(seq "$offset" $((offset + 9))); do
      if [ -e "/tmp/.X$n-lock" ] && desktop_x "$dir" ":$n" xdotool search --class xlogo >/dev/null 2>&1; then
        echo ":$n"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# A command as the test user on the session's display.
desktop_x() {
  local dir=$1 display=$2 home
  shift 2
  home=$(getent passwd "$DESKTOP_USER" | cut -d: -f6)
  runuser -u "$DESKTOP_USER" -- env DISPLAY="$display" XAUTHORITY="$home/.Xauthority" "$@"
}

desktop_move() {
  local dir=$1 x=$2 y=$3 display window
  display=$(desktop_display "$dir") || return 1
  window=$(desktop_x "$dir" "$display" xdotool search --class xlogo | head -1)
  desktop_x "$dir" "$display" xdotool windowmove "$window" "$x" "$y"
}

# Every process below pid, deepest first.
desktop_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    desktop_descendants "$child"
    echo "$child"
  done
}

desktop_kill() {
  local pid i
  for pid in "$@"; do kill "$pid" 2>/dev/null; done
  for pid in "$@"; do
    for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  return 0
}

# The session (window manager and programs, X server), then sesman, then xrdp.
desktop_stop() {
  local dir=$1 xrdp_pid="" sesman_pid=""
  [ -f "$dir/xrdp.pid" ] && xrdp_pid=$(cat "$dir/xrdp.pid")
  [ -f "$dir/sesman.pid" ] && sesman_pid=$(cat "$dir/sesman.pid")
  [ -n "$sesman_pid" ] && desktop_kill $(desktop_descendants "$sesman_pid")
  [ -n "$sesman_pid" ] && desktop_kill "$sesman_pid"
  [ -n "$xrdp_pid" ] && desktop_kill $(desktop_descendants "$xrdp_pid") "$xrdp_pid"
  case "$dir" in /tmp/orvin-desktop.*) rm -rf "$dir" ;; esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    check) desktop_check ;;
    start) desktop_start "${2:-high}" ;;
    display) desktop_display "${2:?directory}" ;;
    move) desktop_move "${2:?directory}" "${3:?x}" "${4:?y}" ;;
    stop) desktop_stop "${2:?directory}" ;;
    *) echo "usage: xrdp_desktop.sh check | start low|high | display DIR | move DIR X Y | stop DIR" >&2
       exit 2 ;;
  esac
fi
