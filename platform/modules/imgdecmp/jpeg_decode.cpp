// SPDX-License-Identifier: Apache-2.0
// JPEG pictures through libjpeg-turbo, read from the piecewise source. libjpeg reports a
// fatal error by calling error_exit, which here jumps back instead of ending the program.
// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/modules/imgdecmp/image_decode.h"

namespace {

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct jpeg_feed {
  jpeg_source_mgr manager;
  image_source* source;
  int cut_short;  // the file ended before the picture did
};

const JOCTET end_of_image[2] = {0xFF, JPEG_EOI};

void fail(j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_failure*>(c->err)->jump, 1); }
void quiet(j_common_ptr) {}

void start_feed(j_decompress_ptr c) {
  jpeg_feed* f = reinterpret_cast<jpeg_feed*>(c->src);
  f->manager.next_input_byte = f->source->next;  // the piece the format check looked at
  f->manager.bytes_in_buffer = f->source->left;
  f->source->left = 0;
}

boolean fill_feed(j_decompress_ptr c) {
  jpeg_feed* f = reinterpret_cast<jpeg_feed*>(c->src);
  if (source_fill(*f->source)) {
    f->manager.next_input_byte = f->source->next;
    f->manager.bytes_in_buffer = f->source->left;
    f->source->left = 0;
  } else {
    // An end marker lets libjpeg finish; the cut is remembered and fails the picture.
    f->cut_short = 1;
    f->manager.next_input_byte = end_of_image;
    f->manager.bytes_in_buffer = sizeof end_of_image;
  }
  return TRUE;
}

void skip_feed(j_decompress_ptr c, long n) {
  jpeg_feed* f = reinterpret_cast<jpeg_feed*>(c->src);
  while (n > static_cast<long>(f->manager.bytes_in_buffer) && !f->cut_short) {
    n -= static_cast<long>(f->manager.bytes_in_buffer);
    fill_feed(c);
  }
  if (f->cut_short) return;
  f->manager.next_input_byte += n;
  f->manager.bytes_in_buffer -= static_cast<size_t>(n);
}

void no_op(j_decompress_ptr) {}

// The largest of libjpeg's reductions that still leaves more pixels than the output needs.
void choose_reduction(jpeg_decompress_struct& c, int width, int height) {
  for (unsigned d = 8; d > 1; d /= 2)
    if (c.image_width / d >= static_cast<unsigned>(width) &&
        c.image_height / d >= static_cast<unsigned>(height)) {
      c.scale_num = 1;
      c.scale_denom = d;
      return;
    }
}

}  // namespace

int decode_jpeg(image_source& source, image_sink& sink) {
  jpeg_decompress_struct c;
  jpeg_failure failure;
  jpeg_feed feed{{}, &source, 0};
  JSAMPLE* volatile samples = nullptr;  // malloc'd: a jump back must leave nothing behind
  uint32_t* volatile row = nullptr;
  c.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = fail;
  failure.manager.output_message = quiet;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&c);
    std::free(samples);
    std::free(row);
    return 0;
  }
  jpeg_create_decompress(&c);
  feed.manager = {nullptr, 0, start_feed, fill_feed, skip_feed, jpeg_resync_to_restart, no_op};
  c.src = &feed.manager;
  jpeg_read_header(&c, TRUE);
  if (!source_size_acceptable(c.image_width, c.image_height)) {
    jpeg_destroy_decompress(&c);
    return 0;
  }
  c.out_color_space = JCS_RGB;
  int w = 0, h = 0;  // sized from the full picture, so a reduction changes no output size
  image_output_size(static_cast<int>(c.image_width), static_cast<int>(c.image_height),
                    *source.request, &w, &h);
  choose_reduction(c, w, h);
  jpeg_start_decompress(&c);
  int ok = sink_begin(sink, static_cast<int>(c.output_width), static_cast<int>(c.output_height),
                      w, h);
  if (ok) {
    samples = static_cast<JSAMPLE*>(std::malloc(size_t{c.output_width} * 3));
    row = static_cast<uint32_t*>(std::malloc(size_t{c.output_width} * sizeof(uint32_t)));
    ok = samples && row;
  }
  while (ok && c.output_scanline < c.output_height) {
    int y = static_cast<int>(c.output_scanline);
    JSAMPROW rows[1] = {samples};
    if (jpeg_read_scanlines(&c, rows, 1) != 1) ok = 0;
    for (unsigned x = 0; ok && x < c.output_width; x++)
      row[x] = image_pixel(samples[3 * x], samples[3 * x + 1], samples[3 * x + 2]);
    if (ok) sink_row(sink, y, row);
  }
  if (ok) jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::free(samples);
  std::free(row);
  return ok && !feed.cut_short;
}
