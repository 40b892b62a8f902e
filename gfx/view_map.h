// SPDX-License-Identifier: Apache-2.0
// The view mapping: where a desktop point shows in the client window, and which desktop
// point a point of the window shows, in every zoom mode, upright and turned, from one
// table. Pure: it reads the view_state_record it is given and nothing else (no window,
// no settings). UI thread only, like view_state.
//
// Each mapping is two steps. The turn takes the desktop to the displayed image: upright the
// desktop itself (W x H, 800 x 600 by default); turned the landscape image (H x W), where
// desktop point (x, y) is image point (y, W - x). The zoom takes the image to the window:
// one-to-one less the scroll position, scaled by zoom_factor / 30 less the scroll position, or fitted
// over the view (stretched, or with fit_aspect as large as the aspect allows, centred).
// Screen coordinates are relative to the client window's top left.
#pragma once

#include <span>

#include "gfx/view_state.h"

// 64-bit, as drawing operations may mark rectangles reaching to the ends of int.
struct view_point {
  long long x, y;
};

// Desktop <-> displayed image.
struct view_turn {
  int landscape;
  int (*image_width)();  // the desktop's size as this orientation shows it
  int (*image_height)();
  view_point (*to_image)(view_point desktop);
  view_point (*to_desktop)(view_point image);
};

// Displayed image <-> client window. to_image is the inverse of to_screen up to the
// rounding of the scaled and fitted modes; extent_to_image is how many image pixels a
// width and height of screen pixels cover (what the paint reads for an update rectangle).
struct view_zoom {
  int zoom_mode;
  view_point (*to_screen)(view_point image, const view_state_record& v, const view_turn& turn);
  view_point (*to_image)(view_point screen, const view_state_record& v, const view_turn& turn);
  view_point (*extent_to_image)(view_point size, const view_state_record& v, const view_turn& turn);
  int scaled;  // 1: a screen pixel is not one image pixel
};

// One entry per zoom mode and orientation.
struct view_mapping {
  int zoom_mode;
  int landscape;
  const view_zoom* zoom;
  const view_turn* turn;
};

// Every entry of the table (3 zoom modes x upright and turned).
std::span<const view_mapping> view_mappings();
// The entry of v's zoom mode and orientation; null for a zoom mode that is none of the
// three (its view is black, and its points pass unmapped).
const view_mapping* view_mapping_of(const view_state_record& v);

// Desktop -> window, window -> desktop, window -> displayed image through one entry.
view_point map_to_screen(const view_mapping& m, view_point desktop, const view_state_record& v);
view_point map_to_desktop(const view_mapping& m, view_point screen, const view_state_record& v);
view_point map_to_image(const view_mapping& m, view_point screen, const view_state_record& v);

// The part of the window (0, 0, view_width, view_height) where the displayed image shows in
// the fitted mode: the whole view, or with fit_aspect the box between the black bars.
rect fitted_image_rect(const view_state_record& v, const view_turn& turn);

// A changed desktop rectangle (right and bottom exclusive) as a rectangle of the view:
// mapped (scaled modes widen it a pixel outwards, against rounding), then cut to the view.
// 1 when something of it shows; 0 leaves *out empty. An unknown mode maps it unchanged.
int desktop_rect_to_view(const view_state_record& v, int left, int top, int right, int bottom,
                         rect* out);
// The desktop point a tap at window point (x, y) reaches, through view_state; x and y are
// first limited to the view's right and bottom edges (and, on the fitted view with its
// aspect kept, to the image between the bars). An unknown mode passes it unchanged.
view_point screen_to_desktop(int x, int y);
// Where a desktop point shows in the client window, through view_state (the pointer
// follows the server's). 1 when it lies inside the view; 0 when it is scrolled or turned
// out of sight (the coordinates are written either way).
int desktop_to_client(int x, int y, int* cx, int* cy);
// Keeps scroll_x and scroll_y on the displayed image in the scrolled modes (never below 0,
// never so far that the view passes the image's right or bottom edge where it is larger
// than the view); in the fitted mode only the negative values go to 0.
void clamp_scroll(view_state_record& v);
