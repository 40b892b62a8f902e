# SPDX-License-Identifier: Apache-2.0
# Sourced by the window tests against xrdp, with the build directory as $1: sets build and
# support, loads the pixel and X server helpers, and skips the test (exit 77) when a tool
# or the local xrdp is missing. Leaks at exit (FLTK, fontconfig) are not these tests'
# subject; in a sanitizer build their report would replace the exit status they check.
build=$(cd "${1:?build directory}" && pwd)
support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$support/png_pixel.sh"
source "$support/xvfb.sh"

for tool in Xvfb xdotool import convert; do
  command -v $tool >/dev/null || { echo "e2e: $tool is missing; skipped"; exit 77; }
done
reason=$(bash "$support/xrdp_peer.sh" check) || { echo "e2e: $reason; skipped"; exit 77; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
