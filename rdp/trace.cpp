// SPDX-License-Identifier: Apache-2.0
#include "rdp/trace.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "gfx/cache.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "net/reassembly.h"
#include "rdp/x224.h"
#include "rdp/connection.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/session_contract.h"
#include "rdp/share.h"
#include "rdp/updates.h"
#include "platform/platform.h"

namespace {

// Records received PDUs to a file, parses such a file back and replays it through the receive
// functions. Recording state lives in one recorder: opening resets it, trace_record stamps each
// PDU and puts a state record ahead when one is due, and closing reports any write that failed. On
// the reading side trace_load fills a buffer and trace_parse checks it, leaving entries that point
// into that buffer. trace_replay_begin has to run before trace_feed, which overwrites the live
// session's own globals and in_stream.
struct recorder_record {
  std::FILE* file = nullptr;
  int failed = 0;
  bool started = false;
  std::chrono::steady_clock::time_point start;
  trace_session_state written;  // the last state record
};

recorder_record recorder;

// Low byte first, whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12. Higher bytes of
// value are dropped.
void put_le(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened before the shift, so a high fourth byte cannot run into the sign bit of an
// int.
uint64_t get_le(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

// A short write latches failed and recording carries on; the caller learns of it from
// trace_record_close.
void write_bytes(const void* bytes, size_t length) {
  if (length && std::fwrite(bytes, 1, length, recorder.file) != length) recorder.failed = 1;
}

void write_record(trace_kind kind, uint64_t time_us, const uint8_t* body, size_t length) {
  uint8_t header[TRACE_RECORD_HEADER_SIZE] = {kind, 0};
  put_le(header + 2, time_us, 4);
  put_le(header + 6, length, 4);
  write_bytes(header, sizeof header);
  write_bytes(body, length);
}

trace_session_state current_state() {
  trace_session_state st;
  st.share_id = share_state.share_id;
  st.user_id = mcs_user_id;
  st.colour_depth = static_cast<uint16_t>(colour_depth);
  st.key_length = static_cast<uint8_t>(security_state.key_length);
  return st;
}

// The zeroed body leaves bytes 9 to 11 as 0. Updating recorder.written here is what stops the next
// PDU from repeating an unchanged state.
void write_state(const trace_session_state& st, uint64_t time_us) {
  uint8_t body[TRACE_STATE_SIZE] = {};
  put_le(body, st.share_id, 4);
  put_le(body + 4, st.user_id, 2);
  put_le(body + 6, st.colour_depth, 2);
  body[8] = st.key_length;
  write_record(TRACE_STATE, time_us, body, sizeof body);
  recorder.written = st;
}

// in_stream over a copy of the record, as the X.224 layer leaves it for the layers above.
stream& load_in_stream(const trace_entry& e) {
  stream& s = in_stream;
  // Growing comes first, since the copy and all the pointers below are taken from s.data
  // afterwards.
  stream_grow(s, static_cast<unsigned>(e.length) + 1);
  if (e.length) std::memcpy(s.data, e.bytes, e.length);
  s.cursor = s.data;
  s.end = s.data + e.length;
  s.error = false;
  return s;
}

}  // namespace

int trace_record_open(const std::string& path) {
  // A trace still open is closed before its FILE pointer is overwritten on the next line.
  trace_record_close();
  recorder = recorder_record();
  recorder.file = create_private_file(path);  // the screen and the echo of typed text
  if (!recorder.file) return 0;
  uint8_t header[TRACE_HEADER_SIZE];
  std::memcpy(header, TRACE_MAGIC, sizeof TRACE_MAGIC);
  put_le(header + 8, TRACE_VERSION, 2);
  put_le(header + 10, TRACE_HEADER_SIZE, 2);
  write_bytes(header, sizeof header);
  return 1;
}

int trace_record_close() {
  if (!recorder.file) return 1;
  // fclose flushes what stdio still buffers, so a full disk may show up only here.
  if (std::fclose(recorder.file) != 0) recorder.failed = 1;
  recorder.file = nullptr;
  return !recorder.failed;
}

void trace_record(trace_kind kind, const uint8_t* bytes, size_t length) {
  if (!recorder.file) return;
  auto now = std::chrono::steady_clock::now();
  // The clock starts at the first record, not at opening, so that record has time 0.
  if (!recorder.started) {
    recorder.started = true;
    recorder.start = now;
  }
  uint64_t time_us = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(now - recorder.start).count());
  trace_session_state st = current_state();
  // Time 0 forces a state ahead of the first PDU even when the session happens to equal the
  // defaults in recorder.written, which the comparison alone would miss.
  if (kind == TRACE_STATE || time_us == 0 || !(st == recorder.written)) write_state(st, time_us);
  // A TRACE_STATE call has already been served above; its bytes and length are not used.
  if (kind != TRACE_STATE) write_record(kind, time_us, bytes, length);
}

// The entries point into data, which must outlive them. After a 0 return, entries still holds the
// records that came before the bad one.
int trace_parse(const uint8_t* data, size_t size, std::vector<trace_entry>* entries) {
  entries->clear();
  if (size < TRACE_HEADER_SIZE || std::memcmp(data, TRACE_MAGIC, sizeof TRACE_MAGIC) != 0 ||
      get_le(data + 8, 2) != TRACE_VERSION)
    return 0;
  // Records start where the file says its header ends, so a header longer than 12 bytes is stepped
  // over.
  size_t header = get_le(data + 10, 2);
  if (header < TRACE_HEADER_SIZE || header > size) return 0;
  for (size_t at = header; at < size;) {
    if (size - at < TRACE_RECORD_HEADER_SIZE) return 0;
    const uint8_t* h = data + at;
    size_t length = get_le(h + 6, 4);
    at += TRACE_RECORD_HEADER_SIZE;
    // Comparing with what is left avoids an overflow in at + length. With 20 bytes left, the
    // record header takes 10, so a body length of 11 is refused.
    if (length > size - at || length > TRACE_MAX_BODY) return 0;
    trace_entry e{static_cast<trace_kind>(h[0]), get_le(h + 2, 4), data + at, length};
    bool known = e.kind == TRACE_SLOW_PATH || e.kind == TRACE_FAST_PATH ||
                 (e.kind == TRACE_STATE && length >= TRACE_STATE_SIZE);
    if (!known) return 0;
    entries->push_back(e);
    at += length;
  }
  return 1;
}

int trace_load(const std::string& path, trace_data* out) {
  out->bytes.clear();
  out->entries.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) out->bytes.insert(out->bytes.end(), block, block + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  int read_error = std::ferror(f);
  std::fclose(f);
  return !read_error && trace_parse(out->bytes.data(), out->bytes.size(), &out->entries);
}

// Anything but a full state record yields the default state, so no byte past a short body is read.
trace_session_state trace_state_of(const trace_entry& e) {
  trace_session_state st;
  if (e.kind != TRACE_STATE || e.length < TRACE_STATE_SIZE) return st;
  st.share_id = static_cast<uint32_t>(get_le(e.bytes, 4));
  st.user_id = static_cast<uint16_t>(get_le(e.bytes + 4, 2));
  st.colour_depth = static_cast<uint16_t>(get_le(e.bytes + 6, 2));
  st.key_length = e.bytes[8];
  return st;
}

void trace_replay_begin() {
  create_surfaces();
  clear_caches();
  reset_order_state();
  reset_clip();
  share_state.current_packet = nullptr;
  reassembly_fill = 0;  // no network: the share dispatch finds no packet behind the record
  fill_rect(0, 0, desktop_width, desktop_height, 0);  // as the live session does at logon
  conn_phase = PHASE_RUNNING;
  session_active = 1;
  session_reached_running = 1;
  // The recorded server's depth was one its client offered: a replay takes any it can show.
  connection.offered_depth = OFFERED_DEPTHS[std::size(OFFERED_DEPTHS) - 1];
}

// The recorded key length is not applied, as the bodies are already decrypted; for the same reason
// the fast-path call below passes 0 for encrypted.
void trace_feed(const trace_entry& e) {
  if (e.kind == TRACE_STATE) {
    trace_session_state st = trace_state_of(e);
    share_state.share_id = st.share_id;
    mcs_user_id = st.user_id;
    colour_depth = st.colour_depth;
    return;
  }
  stream& s = load_in_stream(e);
  if (e.kind == TRACE_FAST_PATH) {
    fastpath_receive(s, 0);
    return;
  }
  // The packet is the share dispatch's current one, so it reads its PDUs before asking
  // the (empty) reassembly buffer for the next packet.
  share_state.current_packet = &s;
  share_state.next_pdu = s.cursor;
  share_receive();
}
