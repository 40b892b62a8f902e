# SPDX-License-Identifier: Apache-2.0
# Sourced by the xrdp tests. png_pixel FILE X Y prints the pixel as #RRGGBB.
png_pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -1
}
