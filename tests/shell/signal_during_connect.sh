#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A SIGTERM or SIGINT while the connection sequence waits for the server ends the attempt
# with its own message on standard error (the server, the signal and the phase), not as a
# session the server closed. The server here accepts, reads and never answers.
set -u
build=$1
dir=$(mktemp -d)
listener=
trap '[ -n "$listener" ] && kill "$listener" 2>/dev/null; rm -rf "$dir"' EXIT
status=0
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
print(s.getsockname()[1], flush=True)
for n in range(2):
    c, _ = s.accept()
    c.recv(1000)
    open(sys.argv[1] + "/read%d" % n, "w").close()
time.sleep(120)
' "$dir" >"$dir/port" &
listener=$!
for _ in $(seq 1 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
port=$(cat "$dir/port")
n=0
for signal in TERM INT; do
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$dir/registry.reg" \
    "127.0.0.1:$port" 2>"$dir/err" &
  pid=$!
  # The server has read the connection request: the attempt waits for its answer (the
  # request may go out on the connection opened ahead before the program takes it over).
  for _ in $(seq 1 300); do [ -e "$dir/read$n" ] && break; sleep 0.1; done
  kill -"$signal" "$pid"
  wait "$pid"
  want="^orvin-rd: the connection to 127\\.0\\.0\\.1:$port was cancelled by SIG$signal while "
  want+="(opening the connection \\(TCP\\)|opening the session \\(X\\.224 connect\\))\\.\$"
  grep -qE "$want" "$dir/err" || { echo "SIG$signal: stderr was:"; cat "$dir/err"; status=1; }
  if grep -q "closed the session" "$dir/err"; then echo "SIG$signal: told as closed by the server"; status=1; fi
  n=$((n + 1))
done
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
