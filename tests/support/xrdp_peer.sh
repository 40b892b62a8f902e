#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Test peer: xrdp from the distribution's package on a loopback port, standard RDP security.
#
#   xrdp_peer.sh start low|medium|high [512|2048] [packaged]
#                                        prints "PORT DIR" once xrdp listens; exit 0. The
#                                        server key has the bits given (512 when none;
#                                        2048 is what Debian's package makes). With
#                                        "packaged" it logs at the level of the installed
#                                        /etc/xrdp/xrdp.ini (as users run it), else DEBUG
#                                        XRDP_MAX_BPP in the environment: the most bits
#                                        per pixel xrdp gives a client (8 when unset)
#   xrdp_peer.sh stop DIR                stops that xrdp and removes DIR
#   xrdp_peer.sh check                   exit 0 when a peer can be started here (root, xrdp)
#   xrdp_peer.sh trust BUILD PORT DIR    the peer's key known to a client whose settings
#                                        file lies in DIR, as after a first use accepted
#                                        (a headless run stores it); exit 0 once stored
#
# xrdp reads its RSA key from /etc/xrdp/rsakeys.ini, so each peer runs in a private mount
# namespace with a fresh key (512 bits unless asked) bound over that path; the host's file
# is never touched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/ports.sh"

peer_check() {
  [ "$(id -u)" -eq 0 ] || { echo "xrdp peer: needs root (unshare -m, mount --bind)"; return 1; }
  command -v xrdp >/dev/null && command -v xrdp-keygen >/dev/null ||
    { echo "xrdp peer: xrdp is not installed"; return 1; }
  [ -e /etc/xrdp/rsakeys.ini ] || { echo "xrdp peer: /etc/xrdp/rsakeys.ini missing"; return 1; }
  unshare -m true 2>/dev/null || { echo "xrdp peer: unshare -m is not permitted here"; return 1; }
}

# Waits until xrdp's log says it listens; 1 when it died or gave up.
wait_listening() {
  local dir=$1 pid=$2 i
  for i in $(seq 1 300); do  # generous: a loaded machine starts xrdp slowly
    grep -q "listening to port" "$dir/xrdp.log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The log level of the installed configuration (INFO where it names none).
packaged_log_level() {
  local level
  level=$(sed -n '/^\[Logging\]/,/^\[/s/^LogLevel=\(.*\)/\1/p' /etc/xrdp/xrdp.ini 2>/dev/null | head -1)
  echo "${level:-INFO}"
}

peer_start() {
  local level=$1 bits=$2 log_level=DEBUG dir port pid attempt
  [ "${3:-}" = packaged ] && log_level=$(packaged_log_level)
  case "$level" in none|low|medium|high|fips) ;; *) echo "crypt level: none, low, medium, high or fips" >&2; exit 2;; esac
  case "$bits" in 512|2048) ;; *) echo "key bits: 512 or 2048 (what xrdp-keygen makes)" >&2; exit 2;; esac
  peer_check >&2 || exit 77
  dir=$(mktemp -d /tmp/orvin-xrdp.XXXXXX)
  xrdp-keygen xrdp "$dir/rsakeys.ini" "$bits" >"$dir/keygen.out" 2>&1
  for attempt in 1 2 3 4 5 6 7 8; do
    # xrdp takes its port from the file; another program may take it first, hence the retries.
    port=$(kernel_port)
    sed -e "s/@PORT@/$port/" -e "s/@CRYPT@/$level/" -e "s|@DIR@|$dir|" \
      -e "s/@LOG_LEVEL@/$log_level/" -e "s/@MAX_BPP@/${XRDP_MAX_BPP:-8}/" \
      "$here/xrdp.ini.in" >"$dir/xrdp.ini"
    # unshare and sh both exec, so $! is xrdp's own pid.
    unshare -m sh -c "mount --bind '$dir/rsakeys.ini' /etc/xrdp/rsakeys.ini && \
      exec xrdp -n -c '$dir/xrdp.ini'" </dev/null >"$dir/xrdp.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/xrdp.pid"
    if wait_listening "$dir" "$pid"; then
      echo "$port $dir"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "xrdp peer: could not start xrdp; see $dir/xrdp.log" >&2
  exit 1
}

peer_stop() {
  local dir=$1 pid i
  [ -f "$dir/xrdp.pid" ] || return 0
  pid=$(cat "$dir/xrdp.pid")
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  case "$dir" in /tmp/orvin-xrdp.*) rm -rf "$dir" ;; esac
}

# A window asks before it trusts a server's key the first time; a window test that is not
# about that question lets a headless run, which accepts and stores a first key, go first.
peer_trust() {
  local build=$1 port=$2 dir=$3 host
  for host in 127.0.0.1 localhost; do
    timeout -k 10 60 "$build/orvin-rd" "$host:$port" --headless --registry "$dir/trust-seed.reg" \
      --exit-after 2 >>"$dir/trust-seed.log" 2>&1 || true
    grep -q "^$host:$port " "$dir/known_servers" 2>/dev/null ||
      { echo "xrdp peer: the key was not stored; see $dir/trust-seed.log" >&2; return 1; }
  done
}

case "${1:-}" in
  start) peer_start "${2:-high}" "${3:-512}" "${4:-}" ;;
  stop) peer_stop "${2:?directory}" ;;
  check) peer_check ;;
  trust) peer_trust "${2:?build}" "${3:?port}" "${4:?directory}" ;;
  *) echo "usage: xrdp_peer.sh start low|medium|high [512|2048] [packaged] | stop DIR | check" >&2; exit 2 ;;
esac
