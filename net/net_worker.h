// SPDX-License-Identifier: Apache-2.0
// The network worker thread and the record it shares with the UI thread.
//
// The worker owns the socket: it alone creates, connects, receives, sends and closes it,
// so no descriptor is ever used by one thread after the other closed it. It hands one chunk
// at a time over in rx_buffer and reports by posting MSG_NET_EVENT / MSG_NET_CONNECTED to the
// owner window; while a chunk waits to be taken it receives (and filters) the next few into
// a staging ring, within the room the reassembly buffer has left for all of them, and the UI
// thread moves the next one into rx_buffer as it takes the one before. Both threads wait in
// the kernel (poll, an eventfd, the message queue), never spinning. The UI thread never
// waits on the socket: what it sends is appended to the output queue, which the worker
// drains whenever the socket takes bytes. The shared words are atomics; the receive
// hand-shake is the designed one (buffer_free lets one chunk cross, generation makes stale
// messages harmless).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

constexpr int NET_CONNECT_COMMAND = 27;
constexpr int RX_CHUNK_SIZE = 12000;
// A peer that takes none of the queued output for this long has stopped reading.
constexpr int SEND_STALL_MS = 5000;

// Message numbers of the worker's reports to its owner window.
enum : uint32_t { MSG_NET_EVENT = 1326, MSG_NET_CONNECTED = 1327 };

// Why the worker's connection attempt failed, in net_state.failure_reason; the last one is
// why it ended a connection that was made.
enum net_failure : int {
  NET_FAILURE_NONE = 0,
  NET_FAILURE_HOST_NOT_FOUND = 1,  // the name lookup gave no address
  NET_FAILURE_REFUSED = 2,         // nobody listens on the port
  NET_FAILURE_UNREACHABLE = 3,     // no route to the network or host
  NET_FAILURE_TIMED_OUT = 4,       // the host did not answer the TCP connect
  NET_FAILURE_OTHER = 5,
  NET_FAILURE_SEND_STALLED = 6,    // the peer took none of the output for SEND_STALL_MS
};

struct net_state_record {
  std::atomic<int> active{0};
  std::atomic<int> socket{0};  // -1 when none; 0 from the reset until the worker stores one
  std::atomic<int> connected{0};
  std::atomic<int> generation{0};
  std::atomic<int> failed{0};
  // A net_failure, set by the worker before it reports a failed connect (0 otherwise).
  std::atomic<int> failure_reason{0};
  uint8_t rx_buffer[RX_CHUNK_SIZE] = {};
  std::atomic<int> rx_length{0};
  std::atomic<int> buffer_free{0};
  std::atomic<int> command{0};
  // 1 while the receive filter runs on this connection's pieces: set by the worker when it
  // starts the connection, cleared by the reset and by net_close.
  std::atomic<int> filtered{0};
  std::atomic<int> port{0};
  // The bytes given to net_open_ahead went out on this connection already (or are queued):
  // set by the worker when it adopts the socket opened ahead, cleared by the reset.
  std::atomic<int> first_bytes_sent{0};
  char server_host[256] = {};
};

extern net_state_record net_state;  // the transport's side of a connection, shared
extern std::atomic<int> next_generation;     // 27 at start
extern std::atomic<uint64_t> bytes_received;  // worker
extern uint64_t bytes_sent;                   // UI thread

// Clears net_state (program start) and starts the worker thread once.
void net_start_worker();
// The window the worker posts its reports to (UI thread, before connecting).
void net_set_owner(window_handle owner);
// Stops and joins the worker (program end): no report is posted after it returns. Queued
// output of a closed connection is flushed first, for a bounded time.
void net_stop_worker();
// Wakes a worker held back by the flow check or by buffer_free (UI thread).
void net_wake_worker();
// UI thread: the chunk in rx_buffer has been taken. buffer_free goes back to 1, a chunk the
// worker received meanwhile crosses at once (its MSG_NET_EVENT posted), and the worker is
// woken to receive on. The worker waits in the kernel for this, never spinning.
void net_chunk_taken();

// A hook the worker runs on every piece it receives on a connection it started, in the
// order received and before it hands the piece over; take may rewrite the bytes in place
// (the security layer decrypts there, ahead of the UI thread). begin runs on the worker
// when it starts a connection. Worker thread, both.
struct receive_filter {
  void (*begin)();
  void (*take)(uint8_t* bytes, size_t length);
};
// The filter of the connections requested from now on (null: none). UI thread.
void net_set_receive_filter(const receive_filter* filter);

// UI thread, while no connection is active: the worker opens a TCP connection to host and
// port now and sends the first bytes (at most NET_FIRST_BYTES_MAX) as soon as it is made;
// the next net_request_connect for the same host and port adopts it (its report comes
// then, as for any connect, with first_bytes_sent set); a request for another server
// closes it, as does the worker's end. A failure here is not reported: the request
// connects afresh.
constexpr size_t NET_FIRST_BYTES_MAX = 64;
void net_open_ahead(const char* host, int port, const uint8_t* first, size_t length);
// UI thread. 0 and nothing else when a connection is active; otherwise resets net_state,
// takes a new generation and asks the worker to connect; 1.
int net_request_connect(const char* host, int port);
// Ends the connection: the socket is handed to the worker, which sends what is still
// queued (bounded) and closes it. -1 when there was no socket.
int net_close();
void net_close_if_active();
// UI thread. Appends the bytes to the output queue of the connection and wakes the worker,
// never waiting. Dropped when there is no connected socket. The worker reports a send
// error, or a peer that takes nothing for SEND_STALL_MS, like a failed receive
// (MSG_NET_EVENT with wParam 1), so the session's loss handling runs.
void net_send(const uint8_t* data, size_t length);
// Takes what is queued and not yet sent, the last bytes of closed connections first (tests
// read the client's output here).
std::vector<uint8_t> net_output_take();
// Bytes queued and not yet sent.
size_t net_output_pending();
// UI thread: ends the connection the way the worker ends a failed receive (failed set,
// socket closed, one MSG_NET_EVENT with wParam 1), unless a loss was reported already.
void net_report_loss();
