#include "platform/text_output.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

struct status_font_record {
  std::once_flag loaded;
  std::mutex lock;              // guards the two flags below
  std::condition_variable done;
  int preload_started = 0;
  int preload_done = 0;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int embolden = 0;  // the matched face is not bold itself
  int ascent = 0;    // pixels from the cell top to the baseline
};

// Never destroyed: a detached preload may still be running when the program ends.
status_font_record& status_font = *new status_font_record;

// The file fontconfig offers for "Courier New" bold; empty when it has none. The shared
// configuration is the one the window toolkit's text uses too, so it is read only once.
std::string match_font_file(int* index, int* weight) {
  std::string file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Courier New:bold"));
  if (!FcInit() || !pattern) {
    if (pattern) FcPatternDestroy(pattern);
    return file;
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, weight) != FcResultMatch) *weight = 0;
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// A positive font height is the cell (ascent + descent), so the em is scaled to fit it.
int size_face(FT_Face face) {
  int cell_units = face->ascender - face->descender;
  if (cell_units <= 0) return 0;
  long em_26_6 = 64L * STATUS_FONT_HEIGHT * face->units_per_EM / cell_units;
  if (FT_Set_Char_Size(face, 0, em_26_6, 72, 72) != 0) return 0;
  status_font.ascent = (STATUS_FONT_HEIGHT * face->ascender + cell_units / 2) / cell_units;
  return 1;
}

void open_status_face() {
  int index = 0, weight = 0;
  std::string file = match_font_file(&index, &weight);
  if (file.empty() || FT_Init_FreeType(&status_font.library) != 0) return;
  if (FT_New_Face(status_font.library, file.c_str(), index, &status_font.face) != 0) {
    status_font.face = nullptr;
    return;
  }
  if (!size_face(status_font.face)) {
    FT_Done_Face(status_font.face);
    status_font.face = nullptr;
    return;
  }
  status_font.embolden = weight < FC_WEIGHT_BOLD;
}

// Loaded once (by the preload, or else at the first use) and kept for the run.
int load_status_font() {
  text_output_wait_ready();
  std::call_once(status_font.loaded, open_status_face);
  return status_font.face != nullptr;
}

uint32_t blend(uint32_t under, uint32_t over, unsigned alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    unsigned a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    out |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  }
  return out;
}

void draw_coverage(uint32_t* pixels, int width, int height, int left, int top,
                   const FT_Bitmap& map, uint32_t colour) {
  for (unsigned row = 0; row < map.rows; row++) {
    int y = top + static_cast<int>(row);
    if (y < 0 || y >= height) continue;
    const uint8_t* src = map.buffer + static_cast<long>(row) * map.pitch;
    for (unsigned col = 0; col < map.width; col++) {
      int x = left + static_cast<int>(col);
      if (x < 0 || x >= width || !src[col]) continue;
      uint32_t& p = pixels[static_cast<size_t>(y) * width + x];
      p = blend(p, colour, src[col]);
    }
  }
}

}  // namespace

void text_output_preload() {
  {
    std::lock_guard<std::mutex> hold(status_font.lock);
    if (status_font.preload_started) return;
    status_font.preload_started = 1;
  }
  // Detached: a program that ends before its first text does not wait for it.
  std::thread([] {
    std::call_once(status_font.loaded, open_status_face);
    std::lock_guard<std::mutex> hold(status_font.lock);
    status_font.preload_done = 1;
    status_font.done.notify_all();
  }).detach();
}

void text_output_wait_ready() {
  std::unique_lock<std::mutex> hold(status_font.lock);
  status_font.done.wait(hold, [] { return !status_font.preload_started || status_font.preload_done; });
}

int draw_status_text(uint32_t* pixels, int width, int height, int x, int y,
                     const char16_t* text, uint32_t colour) {
  if (!load_status_font()) return 0;
  FT_Face face = status_font.face;
  long pen = static_cast<long>(x) * 64;
  int baseline = y + status_font.ascent;
  std::u16string_view view(text);
  for (size_t i = 0; i < view.size();) {
    char32_t c = next_code_point(view, &i);  // a lone surrogate stands for itself
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
    if (status_font.embolden) FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    int left = static_cast<int>((pen + 32) >> 6) + g->bitmap_left;
    if (g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
      draw_coverage(pixels, width, height, left, baseline - g->bitmap_top, g->bitmap, colour);
    pen += g->advance.x;
    if ((pen >> 6) >= width) break;  // the rest lies beyond the right edge
  }
  return 1;
}
