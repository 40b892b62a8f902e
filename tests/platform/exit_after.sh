#!/usr/bin/env bash
# orvin-rd --headless --exit-after 1 ends by itself, with status 3 (no session ran), and
# writes the snapshot it was asked for; an unknown option ends with 64.
set -u
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
timeout 20 "$build/orvin-rd" --headless --exit-after 1 --registry "$dir/registry.reg" \
  --snapshot "$dir/shot.png" 2>"$dir/err"
code=$?
[ $code -eq 3 ] || { echo "exit status $code, expected 3"; cat "$dir/err"; status=1; }
head -c 8 "$dir/shot.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
  { echo "no PNG snapshot written"; status=1; }
timeout 20 "$build/orvin-rd" --headless --no-such-option 2>"$dir/err"
code=$?
[ $code -eq 64 ] || { echo "unknown option: status $code, expected 64"; status=1; }
grep -q '^usage: orvin-rd' "$dir/err" || { echo "no usage text"; status=1; }
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
