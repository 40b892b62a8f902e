// SPDX-License-Identifier: Apache-2.0
#include "wire/stream.h"

#include <cstdlib>
#include <cstring>

stream out_stream;
stream in_stream;
stream gcc_stream;

void stream_allocate(stream& s, unsigned size) {
  if (s.data) return;
  s.data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (!s.data) std::abort();
  s.capacity = size;
  s.cursor = s.end = s.data;
  s.x224_mark = s.mcs_mark = s.security_mark = s.share_mark = nullptr;
  s.error = false;
}

static uint8_t* rebase(uint8_t* p, const uint8_t* old_data, uint8_t* new_data) {
  return p ? new_data + (p - old_data) : nullptr;
}

void stream_grow(stream& s, unsigned size) {
  if (!s.data) {
    stream_allocate(s, size);
    return;
  }
  if (size <= s.capacity) return;
  uint8_t* fresh = static_cast<uint8_t*>(std::realloc(s.data, size));
  if (!fresh) std::abort();
  std::memset(fresh + s.capacity, 0, size - s.capacity);
  s.cursor = rebase(s.cursor, s.data, fresh);
  s.end = rebase(s.end, s.data, fresh);
  s.x224_mark = rebase(s.x224_mark, s.data, fresh);
  s.mcs_mark = rebase(s.mcs_mark, s.data, fresh);
  s.security_mark = rebase(s.security_mark, s.data, fresh);
  s.share_mark = rebase(s.share_mark, s.data, fresh);
  s.data = fresh;
  s.capacity = size;
}

void stream_free(stream& s) {
  std::free(s.data);
  s = stream{};
}

stream& out_stream_begin(unsigned size) {
  stream& s = out_stream;
  if (!s.data) {
    stream_allocate(s, size > 4096 ? size : 4096);
  } else if (size > s.capacity) {
    // Contents need not be kept: a fresh area of exactly the size asked for.
    std::free(s.data);
    s.data = nullptr;
    stream_allocate(s, size);
  }
  s.cursor = s.data;
  s.end = s.data + s.capacity;
  s.x224_mark = s.mcs_mark = s.security_mark = s.share_mark = nullptr;
  s.error = false;
  return s;
}

bool in_fail(stream& s) {
  s.error = true;
  s.cursor = s.end > s.cursor ? s.end : s.cursor;
  return false;
}

uint16_t in_u16_be(stream& s) {
  if (!in_check(s, 2)) return 0;
  uint16_t v = static_cast<uint16_t>((s.cursor[0] << 8) | s.cursor[1]);
  s.cursor += 2;
  return v;
}

uint32_t in_u32_be(stream& s) {
  if (!in_check(s, 4)) return 0;
  uint32_t v = (static_cast<uint32_t>(s.cursor[0]) << 24) | (s.cursor[1] << 16) |
               (s.cursor[2] << 8) | s.cursor[3];
  s.cursor += 4;
  return v;
}

void in_skip(stream& s, size_t n) {
  if (in_check(s, n)) s.cursor += n;
}

void in_bytes(stream& s, void* out, size_t n) {
  if (!in_check(s, n)) {
    std::memset(out, 0, n);
    return;
  }
  std::memcpy(out, s.cursor, n);
  s.cursor += n;
}

const uint8_t* in_view(stream& s, size_t n) {
  if (!in_check(s, n)) return nullptr;
  const uint8_t* p = s.cursor;
  s.cursor += n;
  return p;
}

void out_u8(stream& s, uint8_t v) { *s.cursor++ = v; }

void out_u16_le(stream& s, uint16_t v) {
  s.cursor[0] = static_cast<uint8_t>(v);
  s.cursor[1] = static_cast<uint8_t>(v >> 8);
  s.cursor += 2;
}

void out_u16_be(stream& s, uint16_t v) {
  s.cursor[0] = static_cast<uint8_t>(v >> 8);
  s.cursor[1] = static_cast<uint8_t>(v);
  s.cursor += 2;
}

void out_u32_le(stream& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.cursor[i] = static_cast<uint8_t>(v >> (8 * i));
  s.cursor += 4;
}

void out_u32_be(stream& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.cursor[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  s.cursor += 4;
}

void out_bytes(stream& s, const void* data, size_t n) {
  if (n) std::memcpy(s.cursor, data, n);
  s.cursor += n;
}

void out_zero(stream& s, size_t n) {
  std::memset(s.cursor, 0, n);
  s.cursor += n;
}
