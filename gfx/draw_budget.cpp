// SPDX-License-Identifier: Apache-2.0
#include "gfx/draw_budget.h"

#include <algorithm>

#include "gfx/surface.h"

namespace {

int64_t credit = DRAW_CREDIT_CAP;
int64_t time_allowance = 0;
int64_t last_time_ms = -1;  // no time passed yet

}  // namespace

void draw_budget_earn(size_t bytes) {
  size_t most = DRAW_CREDIT_CAP / DRAW_UNITS_PER_BYTE;  // more would fill the credit anyway
  credit = std::min(DRAW_CREDIT_CAP, credit + int64_t(std::min(bytes, most)) * DRAW_UNITS_PER_BYTE);
}

void draw_budget_pass_time(int64_t now_ms) {
  if (last_time_ms >= 0 && now_ms > last_time_ms) {
    int64_t ms = std::min(now_ms - last_time_ms, DRAW_TIME_CAP_MS);
    time_allowance = std::min(DRAW_TIME_CAP_MS * DRAW_UNITS_PER_MS, time_allowance + ms * DRAW_UNITS_PER_MS);
  }
  last_time_ms = now_ms;
}

int draw_budget_spend(int64_t units) {
  if (units <= credit) {
    credit -= units;
    return 1;
  }
  if (units > credit + time_allowance) return 0;
  time_allowance -= units - credit;
  credit = 0;
  return 1;
}

int64_t draw_area(int x, int y, int cx, int cy) {
  clip_rect a = writable_rect(x, y, cx, cy);
  if (a.right <= a.left || a.bottom <= a.top) return 0;
  return int64_t{a.right - a.left} * (a.bottom - a.top);
}

int64_t draw_budget_credit() { return credit; }

void draw_budget_refill() {
  credit = DRAW_CREDIT_CAP;
  time_allowance = 0;
  last_time_ms = -1;
}
