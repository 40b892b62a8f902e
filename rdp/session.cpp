#include "rdp/session.h"

#include <vector>

#include <openssl/crypto.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "net/net_worker.h"
#include "net/x224.h"
#include "rdp/client_info.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/updates.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"

uint8_t reassembly_buffer[REASSEMBLY_SIZE];
unsigned reassembly_fill = 0;
int conn_phase = 0;
int logon_sent = 0;
int session_active = 0;
int connecting = 0;
int session_reached_running = 0;
session_options session_opts;
session_events session_owner;

namespace {

constexpr uint8_t TPDU_CONNECTION_CONFIRM = 0xD0;
constexpr uint32_t CLIENT_INFO_FLAGS = 0x33;

int message_generation(lparam l) { return static_cast<int>(l >> 8); }

void free_rx_buffer() {
  net_state.buffer_free = 1;
  net_wake_worker();
}

void clear_desktop() { fill_rect(0, 0, DESKTOP_WIDTH, DESKTOP_HEIGHT, 0); }

void warning_box(const char16_t* text) {
  shell_state.modal_open = 1;
  message_box(nullptr, text, u"Warning", MB_ICONWARNING);
  shell_state.modal_open = 0;
}

// Phases 2 to 5 answer a packet of the wrong kind with a disconnect request and wait for
// the server to close; a stream that cannot be framed any more is ended here.
int unexpected(receive_result r) {
  if (r == RECEIVE_REJECTED) x224_disconnect_request();
  if (r == RECEIVE_BROKEN) connection_broken();
  return r != RECEIVE_WHOLE;
}

void phase_x224_confirm() {
  uint8_t code = 0;
  receive_result r = x224_receive(&code);
  if (r == RECEIVE_BROKEN) connection_broken();
  if (r != RECEIVE_WHOLE || code != TPDU_CONNECTION_CONFIRM) return;
  show_status(u"Connected to Server");
  mcs_connect_initial(gcc_stream);
  conn_phase = 2;
}

// Without usable server security data no key exists: the connection ends with the
// reason, and no new attempt follows.
void refuse_security() {
  x224_disconnect_request();
  net_close();
  session_active = 0;
  connecting = 0;
  warning_box(security_failure_text());
  invalidate_view();
  status_line = 1;
}

void phase_connect_response() {
  if (unexpected(mcs_connect_response())) return;
  if (!security_ready()) {
    refuse_security();
    return;
  }
  mcs_erect_domain();
  mcs_attach_user();
  show_status(u"Session negotiation");
  conn_phase = 3;
}

void phase_attach_confirm() {
  if (unexpected(mcs_attach_confirm())) return;
  mcs_join_channel(static_cast<uint16_t>(mcs_user_id + 1001));
  conn_phase = 4;
}

void phase_user_channel() {
  if (unexpected(mcs_join_confirm())) return;
  mcs_join_channel(IO_CHANNEL);
  conn_phase = 5;
}

// The user name goes in the client info; a name that is empty or starts with a blank is
// sent empty. The password is typed into the logon screen later by the timer.
void logon() {
  show_status(u"SSL mode esablished");
  security_exchange();
  show_status(u"Logon");
  // Converted whole; the client info cuts a name that does not fit its 39 bytes.
  std::vector<char> user(settings.userid.size() + 1, 0);
  if (!wide_to_ansi(settings.userid.c_str(), user.data(), static_cast<int>(user.size())) ||
      user[0] == ' ')
    user[0] = 0;
  // With auto logon the password goes in the client info; both copies are wiped at once.
  std::vector<char> password(session_opts.password.size() + 1, 0);
  if (!session_opts.autologon ||
      !wide_to_ansi(session_opts.password.c_str(), password.data(), static_cast<int>(password.size())))
    password[0] = 0;
  client_info(CLIENT_INFO_FLAGS, "", user.data(), password.data(), "", "");
  OPENSSL_cleanse(password.data(), password.size());
  OPENSSL_cleanse(session_opts.password.data(), session_opts.password.size() * sizeof(char16_t));
  session_opts.password.clear();
  conn_phase = 6;
  logon_sent = 1;
  session_reached_running = 1;
  clear_desktop();
}

void phase_io_channel() {
  if (unexpected(mcs_join_confirm())) return;
  logon();
}

using phase_handler = void (*)();
constexpr phase_handler PHASE_HANDLERS[] = {
    nullptr,         phase_x224_confirm, phase_connect_response, phase_attach_confirm,
    phase_user_channel, phase_io_channel, share_receive,
};

}  // namespace

lresult on_net_connected(window_handle, uint32_t, wparam, lparam l) {
  if (message_generation(l) != net_state.generation || !net_state.active || net_state.failed)
    return 0;
  net_state.connected = 1;
  session_active = 1;
  show_status(u"TCP session established");
  x224_connection_request("palm");
  conn_phase = 1;
  return 0;
}

lresult on_net_event(window_handle, uint32_t, wparam w, lparam l) {
  if (message_generation(l) != net_state.generation) return 0;
  if (w == 0 && net_state.connected == 1 && net_state.buffer_free == 0) {
    reassembly_append(net_state.rx_buffer, static_cast<size_t>(net_state.rx_length.load()));
  } else if (w == 1 && net_state.active) {
    net_state.failed = 1;
    int s = net_state.socket.exchange(-1);
    if (s > 0) close(s);
    connection_lost();
    net_state.active = 0;
  } else {
    free_rx_buffer();
  }
  return 0;
}

// Each connection-sequence handler takes one packet, but one chunk may carry several
// (TCP joins what the server wrote back to back): run on while a packet was taken and bytes
// are left, or the rest would wait for a chunk that never comes. The running session's
// handler reads every packet there is itself.
static void run_phase_handlers() {
  while (conn_phase >= 1 && conn_phase <= 6) {
    int phase = conn_phase;
    unsigned before = reassembly_fill;
    PHASE_HANDLERS[phase]();
    if (phase == 6 || reassembly_fill == 0 || reassembly_fill >= before) return;
  }
}

void reassembly_append(const uint8_t* chunk, size_t length) {
  if (shell_state.wait_cursor_on) shell_state.wait_cursor_ticks = 2;
  if (reassembly_fill + length > REASSEMBLY_SIZE) return;
  std::memcpy(reassembly_buffer + reassembly_fill, chunk, length);
  // The fill grows before the worker may receive again, so its flow check sees it.
  std::atomic_ref<unsigned>(reassembly_fill).fetch_add(static_cast<unsigned>(length));
  free_rx_buffer();
  run_phase_handlers();
}

void connection_lost() {
  int was_active = session_active;
  session_active = 0;
  connecting = 0;
  if (!was_active || !settings.autorecon) {
    warning_box(was_active ? u"Server has closed the session" : u"Could not create a connection");
    clear_desktop();
    invalidate_view();
    status_line = 1;
    return;
  }
  clear_desktop();
  status_line = 1;
  show_status(u"Server has closed the session");
  show_status(u"Starting a new session");
  invalidate_view();
  shell_state.connect_requested = 1;
  shell_state.connect_check_due = 1;
}

void connection_broken() {
  x224_disconnect_request();
  net_report_loss();
}
