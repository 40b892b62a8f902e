// SPDX-License-Identifier: Apache-2.0
// Session traces: every decrypted server PDU the running session takes, with its arrival
// time and the negotiated state its receivers need, written to a file and fed back later
// through the same receive functions with no network and no keys. UI thread only.
//
// The file (all numbers little-endian):
//
//   header   8 bytes  "ORVTRACE"
//            u16      version, 1
//            u16      header length, 12 (bytes of the header, these fields included)
//   records, each:
//            u8       kind: 1 state, 2 slow-path PDU, 3 fast-path PDU
//            u8       0
//            u32      arrival time in microseconds since the first record
//            u32      body length
//            body
//
// A state record (body at least 12 bytes; a later version may append fields, which a reader
// skips) holds what the session had negotiated when the PDUs after it arrived:
//            u32      share id
//            u16      MCS user id (the user channel is it + 1001)
//            u16      colour depth in bits per pixel
//            u8       session key length in bytes (8: 40-bit, 16: 128-bit; 0 unencrypted)
//            u8[3]    0
// It comes before the first PDU and again whenever one of its fields has changed.
// A slow-path body is one packet after its security header, decrypted: share-control PDUs
// back to back. A fast-path body is one PDU after its header, length and signature,
// decrypted: its updates back to back. Nothing the client sent, no key and no random is
// ever written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum trace_kind : uint8_t {
  TRACE_STATE = 1,
  TRACE_SLOW_PATH = 2,
  TRACE_FAST_PATH = 3,
};

constexpr char TRACE_MAGIC[8] = {'O', 'R', 'V', 'T', 'R', 'A', 'C', 'E'};
constexpr uint16_t TRACE_VERSION = 1;
constexpr size_t TRACE_HEADER_SIZE = 12;
constexpr size_t TRACE_RECORD_HEADER_SIZE = 10;
constexpr size_t TRACE_STATE_SIZE = 12;
// No PDU of a session comes near this; a longer body marks a damaged trace.
constexpr size_t TRACE_MAX_BODY = size_t{1} << 20;

struct trace_session_state {
  uint32_t share_id = 0;
  uint16_t user_id = 0;
  uint16_t colour_depth = 8;
  uint8_t key_length = 0;
  bool operator==(const trace_session_state&) const = default;
};

// One record of a parsed trace; bytes point into the trace's own buffer.
struct trace_entry {
  trace_kind kind;
  uint64_t time_us;
  const uint8_t* bytes;
  size_t length;
};

struct trace_data {
  std::vector<uint8_t> bytes;       // the whole file
  std::vector<trace_entry> entries;
};

// ---- recording

// Starts writing every PDU the session takes to path (replaced); 0 when it cannot be opened.
int trace_record_open(const std::string& path);
// Flushes and closes the trace; 0 when a write failed. Nothing when none is open.
int trace_record_close();
// The hook the receive paths call with a decrypted PDU; nothing unless a trace is open.
void trace_record(trace_kind kind, const uint8_t* bytes, size_t length);

// ---- reading

// Checks the header and every record of size bytes, bounded by them; 0 for anything
// malformed (bad magic or version, a record cut off or longer than TRACE_MAX_BODY, an
// unknown kind, a short state).
int trace_parse(const uint8_t* data, size_t size, std::vector<trace_entry>* entries);
// Reads and parses a file; 0 when it cannot be read or is malformed.
int trace_load(const std::string& path, trace_data* out);
// The state record's body as a record (length checked by trace_parse).
trace_session_state trace_state_of(const trace_entry& e);

// ---- replay

// The state a session has at logon: surfaces made and cleared to black, caches and order
// state fresh, the running phase with the desktop shown. No key exists, so nothing is sent.
void trace_replay_begin();
// Feeds one record: a state record sets share id, user id and colour depth; a PDU goes to
// the share dispatch or the fast-path receiver as the live session hands it over.
void trace_feed(const trace_entry& e);
