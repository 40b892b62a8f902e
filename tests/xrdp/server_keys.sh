#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Against xrdp with the 2048-bit key its package makes (xrdp-keygen's other size; the 512-bit
# one is the other xrdp tests' key), at crypt level high, the program logs on headless and
# shows the login screen, and the fingerprint it stores is that of the key in xrdp's
# rsakeys.ini. xrdp at crypt level none or fips is refused with the reason.
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"
source "$source_dir/tests/support/png_pixel.sh"

if ! why=$(bash "$peer" check); then
  echo "SKIP: $why"
  echo "0 passed, 0 failed, 3 skipped"
  exit 77  # reported by ctest as skipped
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

result() {
  if [ "$1" -eq 0 ]; then echo "PASS: $2"; passed=$((passed + 1)); else echo "FAIL: $2"; failed=$((failed + 1)); fi
}

# SHA-256 of the exponent bytes then the modulus bytes as rsakeys.ini lists them (the
# little-endian order the protocol carries), in lower-case hex.
ini_fingerprint() {
  python3 -c '
import hashlib, sys
keys = dict(l.strip().split("=", 1) for l in open(sys.argv[1]) if "=" in l)
data = bytes(int(b, 16) for name in ("pub_exp", "pub_mod") for b in keys[name].split(","))
print(hashlib.sha256(data).hexdigest())' "$1"
}

logon_2048() {
  local port dir code problems=0 want stored x y colour got
  read -r port dir < <(bash "$peer" start high 2048) || { echo "xrdp did not start"; return 1; }
  want=$(ini_fingerprint "$dir/rsakeys.ini")
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$work/k.reg" --exit-after 8 \
    --snapshot "$work/k.png" "127.0.0.1:$port" 2>"$work/k.err"
  code=$?
  bash "$peer" stop "$dir"
  [ "$code" -eq 0 ] || { echo "exit status $code, expected 0"; cat "$work/k.err"; problems=1; }
  stored=$(awk -v s="127.0.0.1:$port" '$1 == s { print $2 }' "$work/known_servers" 2>/dev/null)
  [ -n "$want" ] && [ "$stored" = "$want" ] ||
    { echo "stored fingerprint '$stored', the key's is '$want'"; problems=1; }
  # The login box: its white frame, its body, the white input field, the background.
  for entry in "10 10 #0092AA" "226 300 #FFFFFF" "300 420 #DBDBFF" "440 340 #FFFFFF"; do
    read -r x y colour <<<"$entry"
    got=$(png_pixel "$work/k.png" "$x" "$y")
    [ "$got" = "$colour" ] || { echo "pixel ($x,$y) is $got, expected $colour"; problems=1; }
  done
  return "$problems"
}

refused() {
  local level=$1 want=$2 port dir code
  read -r port dir < <(bash "$peer" start "$level") || { echo "xrdp did not start"; return 1; }
  timeout -k 10 60 "$build/orvin-rd" --headless --registry "$work/$level.reg" --exit-after 5 \
    "127.0.0.1:$port" 2>"$work/$level.err"
  code=$?
  bash "$peer" stop "$dir"
  [ "$code" -eq 3 ] || { echo "exit status $code, expected 3"; return 1; }
  grep -qxF "orvin-rd: Warning: $want" "$work/$level.err" || { echo "stderr:"; cat "$work/$level.err"; return 1; }
}

logon_2048
result $? "2048-bit key at crypt level high: logged on, the key's fingerprint pinned"
refused none "The server does not encrypt the session (its encryption level is none); this program connects only to servers that encrypt it."
result $? "crypt level none: refused as not encrypting"
refused fips "The server chose FIPS (0x10), which was not offered; this program offers 128-bit RC4 and 40-bit RC4."
result $? "crypt level fips: refused naming the method"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
