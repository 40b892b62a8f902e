// SPDX-License-Identifier: Apache-2.0
#include "platform/text_output.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

struct status_font_record {
  std::once_flag loaded;
  // The face is matched in the shared configuration the window toolkit keeps anyway,
  // instead of reading a private one of its own; set before the face is loaded.
  std::atomic<bool> shared_config{false};
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int embolden = 0;  // the matched face is not bold itself
  int ascent = 0;    // pixels from the cell top to the baseline
};

// Work done ahead on a thread of its own; waited for before what needs it.
struct preload_task {
  int started = 0;
  int done = 0;
};

struct preload_record {
  std::mutex lock;  // guards the tasks' flags
  std::condition_variable finished;
  preload_task fonts;  // the shared configuration and the status face matched in it
};

// Never destroyed: a detached preload may still be running when the program ends.
status_font_record& status_font = *new status_font_record;
preload_record& preload = *new preload_record;

// Detached: a program that ends before its first text does not wait for it.
void start_task(preload_task& task, void (*work)()) {
  {
    std::lock_guard<std::mutex> hold(preload.lock);
    if (task.started) return;
    task.started = 1;
  }
  std::thread([&task, work] {
    work();
    malloc_trim(0);  // what the reading freed goes back, not kept in this thread's arena
    std::lock_guard<std::mutex> hold(preload.lock);
    task.done = 1;
    preload.finished.notify_all();
  }).detach();
}

void wait_task(const preload_task& task) {
  std::unique_lock<std::mutex> hold(preload.lock);
  preload.finished.wait(hold, [&task] { return !task.started || task.done; });
}

// The file fontconfig offers for "Courier New" bold; empty when it has none. Without a
// window toolkit, a private configuration, released after the match, leaves nothing of
// fontconfig behind.
std::string match_font_file(int* index, int* weight) {
  std::string file;
  FcConfig* config = status_font.shared_config ? FcConfigReference(nullptr) : FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Courier New:bold"));
  if (!config || !pattern) {
    if (pattern) FcPatternDestroy(pattern);
    if (config) FcConfigDestroy(config);
    return file;
  }
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, weight) != FcResultMatch) *weight = 0;
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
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
  wait_task(preload.fonts);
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
                   const FT_Bitmap& map, uint32_t colour, rect* drawn) {
  rect covered{std::max(left, 0), std::max(top, 0),
               std::min(left + static_cast<int>(map.width), width),
               std::min(top + static_cast<int>(map.rows), height)};
  if (drawn && !rect_empty(covered)) *drawn = rect_union(*drawn, covered);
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

void text_output_preload_toolkit_fonts() {
  status_font.shared_config = true;
  start_task(preload.fonts, [] {
    FcInit();
    std::call_once(status_font.loaded, open_status_face);
  });
}

void text_output_wait_ready() { wait_task(preload.fonts); }

int draw_status_text(uint32_t* pixels, int width, int height, int x, int y,
                     const char16_t* text, uint32_t colour, rect* drawn) {
  rect none{0, 0, 0, 0};
  if (!drawn) drawn = &none;
  *drawn = none;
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
      draw_coverage(pixels, width, height, left, baseline - g->bitmap_top, g->bitmap, colour, drawn);
    pen += g->advance.x;
    if ((pen >> 6) >= width) break;  // the rest lies beyond the right edge
  }
  return 1;
}
