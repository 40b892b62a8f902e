// SPDX-License-Identifier: Apache-2.0
// Text drawn into a 32-bit pixel image in the status font: "Courier New" bold with a
// 14-pixel cell (fontconfig picks a metric-compatible face such as Liberation Mono).
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int STATUS_FONT_HEIGHT = 14;

// Reading the font configuration and its caches takes milliseconds. For a window backend
// it is read on a thread of its own while the display is opened and the windows are made,
// instead of in the first paint or status line, in the middle of the connection sequence
// (which runs on the UI thread too): the shared configuration the toolkit's text uses (its
// labels), which it keeps for the run anyway, and the status face matched in it, so the
// configuration is read once. Once; returns at once.
void text_output_preload_toolkit_fonts();
// Returns once the preloads started are done: call before the first text of any kind, so
// the toolkit finds the shared configuration loaded instead of loading it a second time.
void text_output_wait_ready();

// UI thread. Draws one line of UTF-16 text with its cell's top-left corner at (x, y) into
// width x height pixels (rows width apart, 0x00BBGGRR), over what is there (transparent
// background, anti-aliased edges blended), clipped at the image edges. Returns 0 when no
// font can be loaded; nothing is drawn then. drawn, when given, receives the rectangle the
// text's pixels cover inside the image (empty when none).
int draw_status_text(uint32_t* pixels, int width, int height, int x, int y,
                     const char16_t* text, uint32_t colour, rect* drawn = nullptr);
