#!/usr/bin/env bash
# orvin-rd --headless --exit-after 1 ends by itself, with status 3 (no session ran), and
# writes the snapshot it was asked for; an unknown option ends with 64. SIGTERM and SIGINT
# end it the same way: status 0, the snapshot and the settings file written.
set -u
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
timeout -k 10 20 "$build/orvin-rd" --headless --exit-after 1 --registry "$dir/registry.reg" \
  --snapshot "$dir/shot.png" 2>"$dir/err"
code=$?
[ $code -eq 3 ] || { echo "exit status $code, expected 3"; cat "$dir/err"; status=1; }
head -c 8 "$dir/shot.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
  { echo "no PNG snapshot written"; status=1; }
timeout -k 10 20 "$build/orvin-rd" --headless --no-such-option 2>"$dir/err"
code=$?
[ $code -eq 64 ] || { echo "unknown option: status $code, expected 64"; status=1; }
grep -q '^usage: orvin-rd' "$dir/err" || { echo "no usage text"; status=1; }
for signal in TERM INT; do
  rm -f "$dir/registry.reg" "$dir/shot.png"
  "$build/orvin-rd" --headless --registry "$dir/registry.reg" --snapshot "$dir/shot.png" \
    2>"$dir/err" &
  pid=$!
  # Running once it holds its single-instance socket (taken after the signals are set up).
  for i in $(seq 1 300); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q 'socket:' && break
    sleep 0.1
  done
  kill -"$signal" "$pid"
  wait "$pid"
  code=$?
  [ $code -eq 0 ] || { echo "SIG$signal: exit status $code, expected 0"; cat "$dir/err"; status=1; }
  [ -s "$dir/shot.png" ] || { echo "SIG$signal: no snapshot written"; status=1; }
  [ -s "$dir/registry.reg" ] || { echo "SIG$signal: the settings were not saved"; status=1; }
done
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
