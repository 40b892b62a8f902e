// SPDX-License-Identifier: Apache-2.0
// What a peer can make the drawing spend per byte it sends. Every byte of orders and
// bitmaps received earns drawing credit; every expansion (a rectangle filled or copied,
// a glyph drawn, a bitmap decoded) costs credit in proportion to the pixels it touches,
// weighed by what a pixel of that kind costs. A drawing the credit does not cover is left
// out, so a stream's drawing work stays within a fixed multiple of its bytes whatever it
// asks for. The credit is capped and starts full: the bursts of ordinary sessions (a
// whole-desktop clear, a scroll) are covered by it, and only a stream that keeps asking
// for more than its bytes earn runs it dry. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Units: one pixel of a plain fill. The weights are what a pixel of each kind costs in
// those units.
constexpr int64_t DRAW_UNITS_PER_BYTE = 2048;
constexpr int64_t DRAW_CREDIT_CAP = int64_t{1} << 28;  // about 560 desktop fills
constexpr int64_t DRAW_WEIGHT_FILL = 1;
constexpr int64_t DRAW_WEIGHT_COPY = 2;      // screen blt, memory blt, desktop save
constexpr int64_t DRAW_WEIGHT_ROP = 3;       // pattern and destination operations
constexpr int64_t DRAW_WEIGHT_GLYPH = 4;     // a pixel of a glyph mask
constexpr int64_t DRAW_WEIGHT_LINE = 96;     // a step of a line (its rounding divides)
constexpr int64_t DRAW_WEIGHT_DECODE = 12;   // a pixel decompressed and drawn
constexpr int64_t DRAW_WEIGHT_GLYPH_STEP = 64;  // a glyph entry walked, drawn or not
// Time earns too, apart from the bytes: a millisecond pays for two whole-desktop copies, at
// most a frame's worth held. A legal server that scrolls the whole desktop without pause
// (fewer bytes than its copies cost) then loses no drawing, while what a flood can demand
// beyond its bytes stays about a tenth of a processor.
constexpr int64_t DRAW_UNITS_PER_MS = 2 * 800 * 600 * DRAW_WEIGHT_COPY;
constexpr int64_t DRAW_TIME_CAP_MS = 16;

// Called by the order and bitmap decoders with the bytes of each order or rectangle.
void draw_budget_earn(size_t bytes);
// Called by the session with its clock (milliseconds) as each received chunk arrives: the
// time since the last call earns the time allowance. Without calls, bytes alone earn.
void draw_budget_pass_time(int64_t now_ms);
// Takes units from the credit (the time allowance first covers what the bytes' credit
// cannot) and returns 1 when it covers them; else takes nothing and
// returns 0 (the drawing is to be left out).
int draw_budget_spend(int64_t units);
// Pixels of the rectangle inside the clip and the image (0 when empty).
int64_t draw_area(int x, int y, int cx, int cy);
// The bytes' credit left; and a full credit again, with no time allowance (program start,
// tests).
int64_t draw_budget_credit();
void draw_budget_refill();
