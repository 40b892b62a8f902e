#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cpack -G DEB builds the Debian package of this build; it holds every file in its place
# under /usr, depends on the shared system libraries, and its program runs from the
# unpacked tree. lintian (no error or warning), appstreamcli, desktop-file-validate and
# mandoc check it where they are installed; a missing one is named and left out.
set -u
build=$(cd "${1:?build directory}" && pwd)
source "$build/install_layout.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || { echo "package: $tool is missing; skipped"; exit 77; }
done
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d /tmp/orvin-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
finish() {
  if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
  echo "0 passed, 1 failed ($failures checks)"
  exit 1
}
skip_tool() { echo "package: $1 is not installed; its check is left out"; }

# The package's own staging and output stay in the work directory.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; finish; }
deb=$(ls "$work"/out/orvin-rd_"$version"_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "no orvin-rd_${version}_*.deb"; finish; }

dpkg-deb -x "$deb" "$work/root"
root="$work/root"
usr="$root/usr"
expected=("$bindir/orvin-rd" "$moduledir/libimgdecmp.so" "$moduledir/libcellcore.so"
          "$datadir/start.gif" "$datadir/ord.htm" "$sharedir/applications/orvin-rd.desktop"
          "$metainfo" "$mandir/man1/orvin-rd.1.gz" "$docdir/copyright" "$docdir/changelog.gz"
          "$sharedir/icons/hicolor/scalable/apps/orvin-rd.svg")
for size in $icon_sizes; do expected+=("$sharedir/icons/hicolor/${size}x$size/apps/orvin-rd.png"); done
for f in "${expected[@]}"; do [ -s "$usr/$f" ] || fail "/usr/$f is not in the package"; done

# Linked shared, the program depends on the libraries' packages, which bring their updates.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libssl3 libfltk1.3 libx11-6 libfontconfig1 libfreetype6 libpng16-16 libstdc++6; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] ||
    fail "Depends does not name $p: $depends"
done

# Each PNG icon: its size and colour type 6 (RGBA) in the header, a transparent corner.
for size in $icon_sizes; do
  png="$usr/$sharedir/icons/hicolor/${size}x$size/apps/orvin-rd.png"
  header=$(od -An -tx1 -j16 -N10 "$png" | tr -d ' \n')
  want=$(printf '%08x%08x0806' "$size" "$size")
  [ "$header" = "$want" ] || fail "${size}px icon header $header, expected $want"
  if command -v convert >/dev/null; then
    corner=$(convert "$png" -format '%[fx:round(255*p{0,0}.a)]' info:)
    [ "$corner" = "0" ] || fail "${size}px icon: corner alpha $corner, expected 0"
  fi
done

# The unpacked program finds its modules and data beside it, as an installed one does.
program="$usr/$bindir/orvin-rd"
out=$(timeout -k 10 30 "$program" --version 2>&1)
[ "$out" = "Orvin RD $version" ] || fail "--version printed '$out', expected 'Orvin RD $version'"
timeout -k 10 30 "$program" --headless --exit-after 0.5 --registry "$work/reg.reg" 2>"$work/err"
grep -qF "\"startimage\"=\"$usr/$datadir/start.gif\"" "$work/reg.reg" ||
  fail "the start picture was not decoded from the package: $(grep startimage "$work/reg.reg")"

# The manual page names every option the program's usage lists, and the version.
man_page="$work/orvin-rd.1"
gzip -dc "$usr/$mandir/man1/orvin-rd.1.gz" >"$man_page"
grep -m1 "^\.TH " "$man_page" | grep -qF "\"Orvin RD $version\"" || fail "manual page: not version $version"
for option in $(timeout -k 10 30 "$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" "$man_page" || fail "manual page: $option is missing"
done
if command -v mandoc >/dev/null; then
  mandoc -Tlint "$man_page" || fail "mandoc -Tlint"
else skip_tool mandoc; fi

grep -qF "<release version=\"$version\" date=\"$release_date\"" "$usr/$metainfo" ||
  fail "metainfo: no release $version of $release_date"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$usr/$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate"; }
else skip_tool appstreamcli; fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr/$sharedir/applications/orvin-rd.desktop" || fail "desktop-file-validate"
else skip_tool desktop-file-validate; fi

# A sanitizer build links its runtime into the program, which no package carries.
if [ "$sanitize" = ON ] || [ "$tsan" = ON ]; then
  echo "package: a sanitizer build; lintian left out"
elif command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
  grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
else skip_tool lintian; fi
finish
