#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Each server keyboard types a line of characters into xrdp's login box with --type (the
# focus starts in the user name field), and the field must show them. What a field must
# show is xrdp's own drawing of the same text given as the user name with --user (xrdp
# fills the field with it), so the check is a pixel comparison of the two fields up to the
# end of the reference text; the caret after the typed text lies beyond that.
#
# xrdp chooses its keymap from the announced layout: 0x406 gives its Danish map, 0x409 its
# US map, and 0x00020409 (which it has no map for) falls back to the US map. So the US
# International row types only characters whose keys are the US ones. Snapshots are left
# in the build directory as xrdp-keyboard-N.png.
set -u
build=$1
source_dir=${ORVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
peer="$source_dir/tests/support/xrdp_peer.sh"

if ! why=$(bash "$peer" check); then
  echo "SKIP: $why"
  echo "0 passed, 0 failed, 3 skipped"
  exit 77  # reported by ctest as skipped
fi
command -v convert >/dev/null && command -v compare >/dev/null ||
  { echo "SKIP: ImageMagick is not installed"; exit 77; }
# Leaks at exit are not this test's subject.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# keyboard, the text typed (UTF-8) and shown; Latin-1 only, so the user name shows it too.
rows=(
  "0|Az@#{x}[7"
  "1|x=[;/|<?]"
  "2|æøåÆØÅ@\\{\$"
)

# Inside the user name field of xrdp's login box (its frame excluded).
FIELD_X=337 FIELD_Y=333 FIELD_W=200 FIELD_H=16

work=$(mktemp -d)
peer_dir=""
cleanup() {
  [ -n "$peer_dir" ] && bash "$peer" stop "$peer_dir"
  rm -rf "$work"
}
trap cleanup EXIT
read -r port peer_dir < <(bash "$peer" start low) || { echo "FAIL: xrdp did not start"; exit 1; }

# Runs the program to its --exit-after with the given options; the snapshot is NAME.png.
client() {
  local name=$1
  shift
  timeout -k 10 90 "$build/orvin-rd" --headless --registry "$work/$name.reg" --exit-after 12 \
    --snapshot "$work/$name.png" "$@" "127.0.0.1:$port" >"$work/$name.err" 2>&1
  echo $? >"$work/$name.code"
}

# The field as black and white.
field() {
  convert "$1" -crop "${FIELD_W}x${FIELD_H}+$FIELD_X+$FIELD_Y" +repage -colorspace gray \
    -threshold 50% "$2"
}

# Width from the field's left edge to the text's last dark column; empty for no text.
text_width() {
  local box
  box=$(convert "$1" -negate -trim -format '%@' info: 2>/dev/null)
  [[ $box =~ ^([0-9]+)x[0-9]+\+([0-9]+)\+ ]] || return
  [ "${BASH_REMATCH[1]}" -lt "$FIELD_W" ] && echo $((BASH_REMATCH[1] + BASH_REMATCH[2]))
}

# The clients of all rows run at once against the one xrdp.
for row in "${rows[@]}"; do
  IFS='|' read -r keyboard text <<<"$row"
  client "typed$keyboard" --keyboard "$keyboard" --type "$text" &
  client "shown$keyboard" --user "$text" &
done
wait

passed=0
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r keyboard text <<<"$row"
  problems=0
  for name in "typed$keyboard" "shown$keyboard"; do
    code=$(cat "$work/$name.code")
    [ "$code" -eq 0 ] || { echo "$name: exit status $code, expected 0"; cat "$work/$name.err"; problems=1; }
    [ -f "$work/$name.png" ] || { echo "$name: no snapshot"; problems=1; }
  done
  if [ "$problems" -eq 0 ]; then
    cp "$work/typed$keyboard.png" "$build/xrdp-keyboard-$keyboard.png"
    field "$work/typed$keyboard.png" "$work/typed$keyboard.field.png"
    field "$work/shown$keyboard.png" "$work/shown$keyboard.field.png"
    width=$(text_width "$work/shown$keyboard.field.png")
    if [ -z "$width" ]; then
      echo "keyboard $keyboard: the user name \"$text\" does not show in its field"; problems=1
    else
      crop="${width}x${FIELD_H}+0+0"
      differ=$(compare -metric AE "$work/typed$keyboard.field.png[$crop]" \
        "$work/shown$keyboard.field.png[$crop]" null: 2>&1)
      [ "$differ" = "0" ] ||
        { echo "keyboard $keyboard: \"$text\" typed differs from it shown in $differ pixels"; problems=1; }
    fi
  fi
  if [ "$problems" -eq 0 ]; then
    echo "PASS: keyboard $keyboard types \"$text\""; passed=$((passed + 1))
  else
    echo "FAIL: keyboard $keyboard types \"$text\""; failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
