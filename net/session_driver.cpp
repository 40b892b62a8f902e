/*
 * Defines the reassembly buffer and connection flags, all zero at start.
 */
#include "net/session_driver.h"

uint8_t reassembly_buffer[REASSEMBLY_SIZE];
unsigned reassembly_fill = 0;
int conn_phase = 0;
int logon_sent = 0;
int session_active = 0;
int connecting = 0;
int session_reached_running = 0;
