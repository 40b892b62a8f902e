// Writes the program's icon (icon resource 101, as the about dialog shows it) as a PNG file
// for the desktop: make_icon FILE.png. Its transparent pixels become white (PNG without
// alpha). Exit status 0 when written.
#include <cstdio>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"
#include "res/resource_ids.h"
#include "res/resources.h"

int main(int argc, char** argv) {
  set_resource_templates(program_resources());
  const image_strip* icon = find_icon(ICON_PROGRAM);
  if (argc != 2 || !icon) {
    std::fputs("usage: make_icon FILE.png\n", stderr);
    return 64;
  }
  std::vector<uint32_t> pixels(icon->pixels, icon->pixels + icon->width * icon->height);
  for (uint32_t& p : pixels)
    if (p == 0x00FF00FF) p = 0x00FFFFFF;
  return write_png(argv[1], pixels.data(), icon->width, icon->height, icon->width) ? 0 : 1;
}
