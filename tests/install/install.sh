#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cmake --install into a temporary prefix: the program, its modules, resources, help page,
# desktop entry, metainfo, icons and manual page land in their configured places, and the
# installed program runs from there: headless with --exit-after (status 3, no session),
# finding its start picture (through the picture module) under the prefix; --version and
# --help answer with 0.
set -u
build=$(cd "${1:?build directory}" && pwd)
source "$build/install_layout.sh"
command -v cmake >/dev/null || { echo "install: cmake is missing; skipped"; exit 77; }
# Leaks at exit are not this test's subject; a sanitizer build would report them instead.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

prefix=$(mktemp -d /tmp/orvin-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log"; rm -f "$prefix.log"; echo "0 passed, 1 failed"; exit 1; }
rm -f "$prefix.log"

for f in "$bindir/orvin-rd" "$moduledir/libimgdecmp.so" "$moduledir/libcellcore.so" \
         "$datadir/start.gif" "$datadir/ord.htm" "$sharedir/applications/orvin-rd.desktop" \
         "$metainfo" "$mandir/man1/orvin-rd.1.gz" "$docdir/copyright" \
         "$sharedir/icons/hicolor/scalable/apps/orvin-rd.svg"; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/$bindir/orvin-rd" ] || fail "$bindir/orvin-rd is not executable"
for size in $icon_sizes; do
  head -c 8 "$prefix/$sharedir/icons/hicolor/${size}x$size/apps/orvin-rd.png" | od -An -tx1 |
    grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "the ${size}px icon is not a PNG"
done
grep -qx 'Exec=orvin-rd' "$prefix/$sharedir/applications/orvin-rd.desktop" || fail "desktop entry: no Exec"
grep -qx 'Icon=orvin-rd' "$prefix/$sharedir/applications/orvin-rd.desktop" || fail "desktop entry: no Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/$sharedir/applications/orvin-rd.desktop" || fail "desktop entry invalid"
fi
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$prefix/$mandir/man1/orvin-rd.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "manual page: $warnings"
fi

# The installed program finds its modules and resources from its own directory.
program="$prefix/$bindir/orvin-rd"
timeout -k 10 30 "$program" --headless --exit-after 1 --registry "$prefix/reg.reg" 2>"$prefix/err"
code=$?
[ $code -eq 3 ] || { fail "headless run: status $code, expected 3"; cat "$prefix/err"; }
# The start picture decodes only with the module found; a picture that fails to load is
# stored as the bare default name.
grep -qF "\"startimage\"=\"$prefix/$datadir/start.gif\"" "$prefix/reg.reg" ||
  fail "the start picture was not found under the prefix: $(grep startimage "$prefix/reg.reg")"

timeout -k 10 30 "$program" --headless --exit-after 0.5 --registry "$prefix/reg.reg" 2>/dev/null
code=$?
[ $code -eq 3 ] || fail "--exit-after 0.5: status $code, expected 3"

out=$(timeout -k 10 30 "$program" --version 2>"$prefix/err"); code=$?
[ $code -eq 0 ] || fail "--version: status $code"
[ "$out" = "Orvin RD $version" ] || fail "--version printed '$out', expected 'Orvin RD $version'"
out=$(timeout -k 10 30 "$program" --help 2>"$prefix/err"); code=$?
[ $code -eq 0 ] || fail "--help: status $code"
[[ "$out" == "usage: orvin-rd "* ]] || fail "--help printed no usage on standard output"
[ -s "$prefix/err" ] && fail "--help wrote to standard error"
timeout -k 10 30 "$program" --no-such-option >"$prefix/out" 2>"$prefix/err"; code=$?
[ $code -eq 64 ] || fail "unknown option: status $code, expected 64"
grep -q '^usage: orvin-rd' "$prefix/err" || fail "unknown option: no usage on standard error"
[ -s "$prefix/out" ] && fail "unknown option: output on standard output"

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed ($failures checks)"
exit 1
