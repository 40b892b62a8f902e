#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The files the program reads at start and writes at its end, run as a user would:
# a settings file that is a FIFO, /dev/zero or 300 MB is refused at once with its reason
# (the start neither hangs nor takes the memory) and never written over; a linked one is
# written through to its target; a save that fails says so and ends with status 78;
# the trace and the snapshot are private (mode 0600) whatever the umask.
set -u
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "$1"; cat "$dir/err"; status=1; }
run() { timeout -k 5 20 "$build/orvin-rd" --headless --exit-after 0.3 "$@" 2>"$dir/err"; }

# A sanitizer build reserves terabytes of address space: it runs without the memory bound.
limit=400000
grep -q __asan_init "$build/orvin-rd" && limit=unlimited
mkfifo "$dir/fifo.reg"
truncate -s 300M "$dir/large.reg"
for row in "fifo.reg:it is not a regular file" "/dev/zero:it is not a regular file" \
           "large.reg:it is larger than 1 MiB"; do
  file=${row%%:*} reason=${row#*:}
  [ "${file#/}" = "$file" ] && file=$dir/$file
  before=$(stat -c '%i %s %F' "$file")
  start=$(date +%s%N)
  # The memory it may take is bounded well below what reading the file would take.
  ( ulimit -v $limit; run --registry "$file" )
  code=$? took=$(( ($(date +%s%N) - start) / 1000000 ))
  [ $code -eq 78 ] || fail "$file: exit status $code, expected 78"
  [ $took -lt 10000 ] || fail "$file: took $took ms"
  grep -qF "orvin-rd: the settings file $file cannot be read ($reason); the defaults are used" \
    "$dir/err" || fail "$file: no message that it cannot be read"
  grep -qF "orvin-rd: the settings could not be saved to $file ($reason)." "$dir/err" ||
    fail "$file: no message that the save failed"
  [ "$(stat -c '%i %s %F' "$file")" = "$before" ] || fail "$file: written over"
done

# SIGTERM while the settings file is a FIFO ends the program at once.
"$build/orvin-rd" --headless --registry "$dir/fifo.reg" 2>"$dir/err" &
pid=$!
for i in $(seq 1 300); do
  ls -l "/proc/$pid/fd" 2>/dev/null | grep -q 'socket:' && break
  sleep 0.1
done
kill -TERM "$pid"
for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the first SIGTERM did not end it"; }
wait "$pid"

mkdir "$dir/real"
ln -s real/settings.reg "$dir/link.reg"
run --registry "$dir/link.reg"
[ -L "$dir/link.reg" ] || fail "the link was replaced"
grep -q 'KESTAVEL' "$dir/real/settings.reg" || fail "the link's target was not written"

run --registry /sys/kernel/orvin-rd-test.reg
code=$?
[ $code -eq 78 ] || fail "unwritable settings: exit status $code, expected 78"
saved="orvin-rd: the settings could not be saved to /sys/kernel/orvin-rd-test.reg"
grep -qxF "$saved (Permission denied)." "$dir/err" || fail "no message that the save failed"

echo "old" >"$dir/shot.png"
chmod 0644 "$dir/shot.png"
( umask 022; run --registry "$dir/registry.reg" --record "$dir/trace" --snapshot "$dir/shot.png" )
for file in trace shot.png; do
  [ "$(stat -c %a "$dir/$file")" = 600 ] || fail "$file: mode $(stat -c %a "$dir/$file")"
done
head -c 8 "$dir/shot.png" | od -An -tx1 | grep -q '89 50 4e 47' || fail "no snapshot written"

[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
