// Text drawn into a 32-bit pixel image in the status font: "Courier New" bold with a
// 14-pixel cell (fontconfig picks a metric-compatible face such as Liberation Mono).
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int STATUS_FONT_HEIGHT = 14;

// Reading the font configuration and its caches takes tens of milliseconds. Started once
// the display is open, on a thread of its own, it runs while the windows are made instead
// of in the first paint or status line, in the middle of the connection sequence (which
// runs on the UI thread too). Once; returns at once.
void text_output_preload();
// The same for the shared configuration a window toolkit's text uses (its labels); only
// for a window backend, which keeps that configuration for the run anyway.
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
