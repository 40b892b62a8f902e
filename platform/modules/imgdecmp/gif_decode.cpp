// SPDX-License-Identifier: Apache-2.0
// GIF pictures through giflib: the first image of the file, placed on its logical screen
// (white where the image or its transparency leaves the screen uncovered).
#include <gif_lib.h>

#include <vector>

#include "platform/modules/imgdecmp/image_decode.h"

namespace {

int gif_input(GifFileType* gif, GifByteType* out, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(source_read(*static_cast<image_source*>(gif->UserData), out,
                                      static_cast<uint32_t>(n)));
}

// Extensions are skipped except the graphic control block's transparent index.
int read_extension(GifFileType* gif, int* transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return 0;
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
    *transparent = block[4];
  while (block)
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return 0;
  return 1;
}

// The image's row r as a row of the screen: which screen row it is, interlaced or not.
int screen_row(const GifImageDesc& d, int r) {
  if (!d.Interlace) return d.Top + r;
  constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++) {
    int rows = start[pass] < d.Height ? (d.Height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (r < rows) return d.Top + start[pass] + r * step[pass];
    r -= rows;
  }
  return -1;
}

int read_image(GifFileType* gif, image_sink& sink, int transparent) {
  if (DGifGetImageDesc(gif) != GIF_OK) return 0;
  const GifImageDesc d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  // The image's own size is bounded too: its rows are decoded even where they miss the screen.
  if (!map || !source_size_acceptable(d.Width, d.Height) || d.Left < 0 || d.Top < 0) return 0;
  uint32_t colours[256];
  for (int i = 0; i < 256; i++) {
    const GifColorType* c = i < map->ColorCount ? &map->Colors[i] : nullptr;
    colours[i] = i == transparent ? IMAGE_WHITE : c ? image_pixel(c->Red, c->Green, c->Blue) : 0;
  }
  std::vector<GifPixelType> line(d.Width);
  std::vector<uint32_t> row(sink.source_width, IMAGE_WHITE);
  for (int r = 0; r < d.Height; r++) {
    if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return 0;
    for (int x = 0; x < d.Width && d.Left + x < sink.source_width; x++)
      row[d.Left + x] = colours[line[x]];
    sink_row(sink, screen_row(d, r), row.data());
  }
  return 1;
}

}  // namespace

int decode_gif(image_source& source, image_sink& sink) {
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gif_input, &error);
  if (!gif) return 0;
  int w = 0, h = 0;
  int ok = source_size_acceptable(gif->SWidth, gif->SHeight);
  if (ok) image_output_size(gif->SWidth, gif->SHeight, *source.request, &w, &h);
  ok = ok && sink_begin(sink, gif->SWidth, gif->SHeight, w, h);
  int transparent = -1, done = 0;
  GifRecordType type;
  while (ok && !done && DGifGetRecordType(gif, &type) == GIF_OK) {
    if (type == EXTENSION_RECORD_TYPE)
      ok = read_extension(gif, &transparent);
    else if (type == IMAGE_DESC_RECORD_TYPE)
      ok = done = read_image(gif, sink, transparent);
    else if (type == TERMINATE_RECORD_TYPE)
      break;
  }
  DGifCloseFile(gif, &error);
  return ok && done;
}
