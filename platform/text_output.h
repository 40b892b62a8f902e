// Text drawn into a 32-bit pixel image in the status font: "Courier New" bold with a
// 14-pixel cell (fontconfig picks a metric-compatible face such as Liberation Mono).
#pragma once

#include <cstdint>

constexpr int STATUS_FONT_HEIGHT = 14;

// UI thread. Draws one line of UTF-16 text with its cell's top-left corner at (x, y) into
// width x height pixels (rows width apart, 0x00BBGGRR), over what is there (transparent
// background, anti-aliased edges blended), clipped at the image edges. Returns 0 when no
// font can be loaded; nothing is drawn then.
int draw_status_text(uint32_t* pixels, int width, int height, int x, int y,
                     const char16_t* text, uint32_t colour);
