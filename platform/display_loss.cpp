// SPDX-License-Identifier: Apache-2.0
// The loss of the display, between the backend that notices it and the program that ends.
#include "platform/backend.h"

namespace {

struct display_loss_record {
  void (*handler)() = nullptr;
  int lost = 0;
};
display_loss_record display_loss;

}  // namespace

void platform_on_display_lost(void (*handler)()) { display_loss.handler = handler; }

void platform_display_lost() {
  if (display_loss.lost) return;
  display_loss.lost = 1;
  if (display_loss.handler) display_loss.handler();
  else post_quit_message(1);
}

int platform_display_is_lost() { return display_loss.lost; }
