#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# How the program ends headless, and with what status:
# - --exit-after 1 ends it by itself with status 3 (no session ran) and writes the snapshot;
#   in a German locale too, where "0.5" is no decimal number to the C library, and the
#   settings it writes there are those it writes in the C locale;
# - a usage error names the argument and ends with 64;
# - a connection refused for good, without --exit-after, ends it at once with 3 and the
#   reason on stderr, every line in the form "orvin-rd: ...";
# - SIGTERM and SIGINT end it the same way as --exit-after: status 3 without a session, the
#   snapshot and the settings file written.
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
source "$source_dir/tests/support/ports.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

timeout -k 10 20 "$build/orvin-rd" --headless --exit-after 1 --registry "$dir/registry.reg" \
  --snapshot "$dir/shot.png" 2>"$dir/err"
code=$?
[ $code -eq 3 ] || { fail "exit status $code, expected 3"; cat "$dir/err"; }
head -c 8 "$dir/shot.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
  fail "no PNG snapshot written"

# A locale with a decimal comma: made here when the system has none (localedef), else the
# run is in C.UTF-8 and shows only that the program starts in it.
german=C.UTF-8
if localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >/dev/null 2>&1; then
  export LOCPATH=$dir
  german=de_DE.UTF-8
fi
for locale in C "$german"; do
  rm -f "$dir/registry.reg"
  LC_ALL=$locale timeout -k 10 20 "$build/orvin-rd" --headless --exit-after 0.5 \
    --registry "$dir/registry.reg" 2>"$dir/err"
  code=$?
  [ $code -eq 3 ] || { fail "LC_ALL=$locale: exit status $code, expected 3"; cat "$dir/err"; }
  cp "$dir/registry.reg" "$dir/settings.$locale" 2>/dev/null
done
cmp -s "$dir/settings.C" "$dir/settings.$german" ||
  fail "the settings written under LC_ALL=$german differ from those under C"
unset LOCPATH

timeout -k 10 20 "$build/orvin-rd" --headless --no-such-option 2>"$dir/err"
code=$?
[ $code -eq 64 ] || fail "unknown option: status $code, expected 64"
[ "$(head -1 "$dir/err")" = 'orvin-rd: unknown option "--no-such-option"' ] ||
  { fail "the usage error does not name the option"; cat "$dir/err"; }
grep -q '^usage: orvin-rd' "$dir/err" || fail "no usage text"

port=$(kernel_port)
start=$(date +%s)
timeout -k 10 60 "$build/orvin-rd" --headless --registry "$dir/registry.reg" \
  "127.0.0.1:$port" 2>"$dir/err"
code=$?
[ $code -eq 3 ] || { fail "refused without --exit-after: status $code, expected 3"; cat "$dir/err"; }
[ $(($(date +%s) - start)) -lt 30 ] || fail "a refused connection took long to end the run"
grep -qx "orvin-rd: The server 127.0.0.1 refused the connection on port $port" "$dir/err" ||
  { fail "no reason on stderr"; cat "$dir/err"; }
grep -qv '^orvin-rd: ' "$dir/err" && { fail "a line without the program's name"; cat "$dir/err"; }

for signal in TERM INT; do
  rm -f "$dir/registry.reg" "$dir/shot.png"
  "$build/orvin-rd" --headless --registry "$dir/registry.reg" --snapshot "$dir/shot.png" \
    2>"$dir/err" &
  pid=$!
  # Running once its network worker is there (started after the signals are set up).
  for i in $(seq 1 300); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q 'eventfd' && break
    sleep 0.1
  done
  kill -"$signal" "$pid"
  wait "$pid"
  code=$?
  [ $code -eq 3 ] || { fail "SIG$signal: exit status $code, expected 3 (no session ran)"; cat "$dir/err"; }
  [ -s "$dir/shot.png" ] || fail "SIG$signal: no snapshot written"
  [ -s "$dir/registry.reg" ] || fail "SIG$signal: the settings were not saved"
done
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
