#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Draws the program's start picture, res/start.gif (480 x 614, the view of a 480 x 640
# screen less the menu bar). Run once by hand with ImageMagick; the result is committed.
set -euo pipefail
out=${1:-$(dirname "$0")/start.gif}
convert -size 480x614 gradient:'#0b2a4a'-'#1d6f8c' \
  -fill '#e8f1f5' -stroke none \
  -draw 'roundrectangle 120,150 360,320 14,14' \
  -fill '#123b5e' -draw 'rectangle 136,166 344,304' \
  -fill '#2f8fb5' -draw 'rectangle 146,176 334,294' \
  -fill '#e8f1f5' -draw 'rectangle 150,180 250,200' -draw 'rectangle 150,210 300,220' \
  -draw 'rectangle 150,230 280,240' -draw 'rectangle 150,250 220,260' \
  -draw 'polygon 215,320 265,320 280,350 200,350' \
  -draw 'roundrectangle 170,350 310,362 5,5' \
  -font Liberation-Sans-Bold -pointsize 64 -fill white -gravity north \
  -annotate +0+400 'Orvin RD' \
  -font Liberation-Sans -pointsize 22 -fill '#cfe3ec' -annotate +0+480 'Remote Desktop' \
  -pointsize 16 -fill '#9cc3d4' -annotate +0+560 'Tap Connect to begin' \
  +dither -colors 64 -strip "$out"
