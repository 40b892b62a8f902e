#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What ./run shows: a local xrdp and the client connected to it. In a window when a display
# works, otherwise headless for 20 seconds with a snapshot of the desktop as demo.png.
# Usage: demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
peer="$here/xrdp_peer.sh"

if ! reason=$(bash "$peer" check); then
  echo "demo: cannot start the local xrdp: $reason" >&2
  exit 1
fi
read -r port dir < <(bash "$peer" start high 2048)  # a key of the size a stock xrdp makes
trap 'bash "$peer" stop "$dir"' EXIT
trap 'exit 130' INT TERM
echo "demo: xrdp listens on 127.0.0.1:$port (standard RDP security, a 2048-bit key, 8 bits per pixel)"

registry="$build/demo-registry.reg"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: starting the client in a window; close it to stop xrdp"
  "$build/orvin-rd" --registry "$registry" "127.0.0.1:$port" || true
else
  echo "demo: no display; running headless for 20 seconds"
  status=0
  "$build/orvin-rd" --headless --registry "$registry" --exit-after 20 \
    --snapshot "$build/demo.png" "127.0.0.1:$port" || status=$?
  if [ -f "$build/demo.png" ]; then
    echo "demo: the desktop as the client saw it is in $build/demo.png"
  fi
  [ "$status" -eq 0 ] || echo "demo: the client ended with status $status (3: no session reached)"
fi
