// The network worker thread and the record it shares with the UI thread.
//
// The worker only creates the socket, connects without blocking, waits and receives one
// chunk at a time; it reports by posting MSG_NET_EVENT / MSG_NET_CONNECTED to the main
// window. The shared words are atomics; the hand-shake itself is the designed one
// (buffer_free lets one chunk cross, generation makes stale messages harmless).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int NET_CONNECT_COMMAND = 27;
constexpr int RX_CHUNK_SIZE = 12000;

struct net_state_record {
  std::atomic<int> active{0};
  std::atomic<int> socket{0};  // -1 when none; 0 from the reset until the worker stores one
  std::atomic<int> connected{0};
  std::atomic<int> generation{0};
  std::atomic<int> failed{0};
  uint8_t rx_buffer[RX_CHUNK_SIZE] = {};
  std::atomic<int> rx_length{0};
  std::atomic<int> buffer_free{0};
  std::atomic<int> command{0};
  std::atomic<int> port{0};
  char server_host[256] = {};
};

extern net_state_record net_state;
extern std::atomic<int> next_generation;     // 27 at start
extern std::atomic<uint64_t> bytes_received;  // worker
extern uint64_t bytes_sent;                   // UI thread

// Clears net_state (program start) and starts the worker thread once.
void net_start_worker();
// Wakes a worker held back by the flow check or by buffer_free (UI thread).
void net_wake_worker();

// UI thread. 0 and nothing else when a connection is active; otherwise resets net_state,
// takes a new generation and asks the worker to connect; 1.
int net_request_connect(const char* host, int port);
// Clears the desktop; closes the socket unless there is none (-1 result).
int net_close();
void net_disconnect();
void net_close_if_active();
// Sends all bytes (waiting for writability when the socket buffer is full, bounded). On a
// real error or a time-out it closes the socket and reports the loss like a failed
// receive (MSG_NET_EVENT with wParam 1), so the session driver's loss handling runs.
void net_send(const uint8_t* data, size_t length);
// UI thread: ends the connection the way the worker ends a failed receive (failed set,
// socket closed, one MSG_NET_EVENT with wParam 1), unless a loss was reported already.
void net_report_loss();
bool reassembly_has_room();
