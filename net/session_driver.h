// The UI-thread side of a connection: reassembly of received chunks, the connection
// phases 1..6 and the handling of a lost connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr unsigned REASSEMBLY_SIZE = 40000;

extern uint8_t reassembly_buffer[REASSEMBLY_SIZE];
extern unsigned reassembly_fill;
extern int conn_phase;      // 1..6; any other value runs no handler
extern int logon_sent;      // 0 from each connection request until the client info is sent
extern int session_active;  // the TCP connection is up and the protocol runs
extern int connecting;      // an attempt is under way
extern int session_reached_running;  // some connection reached phase 6 during this run

lresult on_net_connected(window_handle window, uint32_t message, wparam w, lparam l);
lresult on_net_event(window_handle window, uint32_t message, wparam w, lparam l);
void reassembly_append(const uint8_t* chunk, size_t length);
void connection_lost();
// Ends a connection whose byte stream can no longer be framed or read: sends the X.224
// disconnect request, closes, and reports it like a loss.
void connection_broken();
