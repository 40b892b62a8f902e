#include "gfx/draw_budget.h"

#include <algorithm>

#include "gfx/surface.h"

namespace {

int64_t credit = DRAW_CREDIT_CAP;

}  // namespace

void draw_budget_earn(size_t bytes) {
  size_t most = DRAW_CREDIT_CAP / DRAW_UNITS_PER_BYTE;  // more would fill the credit anyway
  credit = std::min(DRAW_CREDIT_CAP, credit + int64_t(std::min(bytes, most)) * DRAW_UNITS_PER_BYTE);
}

int draw_budget_spend(int64_t units) {
  if (units > credit) return 0;
  credit -= units;
  return 1;
}

int64_t draw_area(int x, int y, int cx, int cy) {
  clip_rect a = writable_rect(x, y, cx, cy);
  if (a.right <= a.left || a.bottom <= a.top) return 0;
  return int64_t{a.right - a.left} * (a.bottom - a.top);
}

int64_t draw_budget_credit() { return credit; }

void draw_budget_refill() { credit = DRAW_CREDIT_CAP; }
