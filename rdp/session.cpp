// SPDX-License-Identifier: Apache-2.0
#include "rdp/session.h"

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/draw_budget.h"
#include "gfx/orders.h"
#include <openssl/crypto.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "net/net_worker.h"
#include "net/reassembly.h"
#include "rdp/x224.h"
#include "rdp/client_info.h"
#include "rdp/licensing.h"
#include "rdp/mcs.h"
#include "rdp/receive_ahead.h"
#include "rdp/security.h"
#include "rdp/share.h"
#include "rdp/updates.h"

connection_record connection;
int session_reached_running = 0;

session_options session_opts;
session_events owner_events;

int64_t session_now_ms() {
  if (owner_events.now_ms) return owner_events.now_ms();
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}

namespace {
void desktop_saved();
}  // namespace

// The drawing calls its own hooks directly, so no drawn rectangle pays for a forwarder.
void session_events_wire() {
  surface_events.changed = owner_events.desktop_changed;
  view_events.redraw = owner_events.view_redraw;
  surface_events.desktop_saved = desktop_saved;
}

namespace {

constexpr int DEFAULT_CONNECT_TIMEOUT_S = 30;

// What the attempt does in each phase (index conn_phase; 0: the TCP connect).
constexpr const char16_t* PHASE_WORDS[] = {
    u"opening the connection (TCP)",
    u"opening the session (X.224 connect)",
    u"negotiating the session (MCS connect)",
    u"joining the session (MCS attach user)",
    u"joining the session (MCS user channel)",
    u"joining the session (MCS I/O channel)",
    u"logging on (licensing and capabilities)",
};
static_assert(std::size(PHASE_WORDS) == PHASE_RUNNING + 1);

// A failed TCP connect in words, index net_failure: before the host, after it, and
// whether the port follows.
struct failure_words {
  const char16_t* before;
  const char16_t* after;
  int with_port;
};
constexpr failure_words FAILURE_WORDS[] = {
    {nullptr, nullptr, 0},
    {u"The server name ", u" was not found", 0},
    {u"The server ", u" refused the connection on port ", 1},
    {u"The server ", u" cannot be reached", 0},
    {u"The server ", u" did not answer in time", 0},
    {u"The connection to the server ", u" failed", 0},
};
static_assert(std::size(FAILURE_WORDS) == NET_FAILURE_OTHER + 1);

// Why the worker's connect failed, in words; empty when it did not report a reason.
std::u16string connect_failure_words() {
  int reason = net_state.failure_reason;
  if (reason <= NET_FAILURE_NONE || reason > NET_FAILURE_OTHER) return {};
  const failure_words& w = FAILURE_WORDS[reason];
  char16_t host[sizeof net_state.server_host];
  if (!ansi_to_wide(net_state.server_host, host, static_cast<int>(sizeof net_state.server_host)))
    host[0] = 0;
  std::u16string text = std::u16string(w.before) + host + w.after;
  if (w.with_port) {
    std::string port = std::to_string(net_state.port.load());
    text += std::u16string(port.begin(), port.end());
  }
  return text;
}

// The server took nothing of what was sent for the worker's stall limit.
std::u16string stalled_words() {
  std::string seconds = std::to_string(SEND_STALL_MS / 1000);
  return u"The server stopped taking what this program sends (nothing for " +
         std::u16string(seconds.begin(), seconds.end()) + u" seconds); the connection was ended.";
}

constexpr uint8_t TPDU_CONNECTION_CONFIRM = 0xD0;
constexpr uint32_t CLIENT_INFO_FLAGS = 0x33;

int message_generation(lparam l) { return static_cast<int>(l >> 8); }

void free_rx_buffer() { net_chunk_taken(); }

void tell_status(const char16_t* text) {
  if (owner_events.status) owner_events.status(text);
}

void tell_warning(const char16_t* text) {
  if (owner_events.warning) owner_events.warning(text);
}

void tell_ended(session_end why, int was_running, const char16_t* reason = nullptr) {
  if (owner_events.ended) owner_events.ended(why, was_running, reason);
}

// Phases 2 to 5 answer a packet of the wrong kind with a disconnect request and wait for
// the server to close; a stream that cannot be framed any more is ended here. A fast-path
// packet before the session runs is taken out and dropped.
int unexpected(receive_result r) {
  if (r == RECEIVE_REJECTED) x224_disconnect_request();
  if (r == RECEIVE_BROKEN) connection_broken();
  return r != RECEIVE_WHOLE;
}

void phase_x224_confirm() {
  uint8_t code = 0;
  receive_result r = x224_receive_slow_path(&code);
  if (r == RECEIVE_BROKEN) connection_broken();
  if (r != RECEIVE_WHOLE || code != TPDU_CONNECTION_CONFIRM) return;
  tell_status(u"Connected to Server");
  mcs_connect_initial(gcc_stream);
  conn_phase = PHASE_CONNECT_RESPONSE;
}

void phase_connect_response() {
  if (unexpected(mcs_connect_response())) return;
  // Without usable server security data no key exists, and a key the owner does not trust
  // is not used: the connection ends with the reason (none when the owner has told the
  // user already), and no new attempt follows.
  if (!security_ready()) {
    connection_refused(security_failure_text());
    return;
  }
  // Nothing goes out under the server's key before its owner has accepted it. The owner
  // may ask the user; that time is not the server's, so the phase's clock starts after it.
  connection.asking_owner = 1;
  int trusted = !owner_events.server_key ||
                owner_events.server_key(security_state.server_key.modulus,
                                         security_state.server_key.modulus_length,
                                         security_state.server_key.exponent);
  connection.asking_owner = 0;
  connection.phase_started_ms = session_now_ms();
  if (!trusted) {
    connection_refused(nullptr);
    return;
  }
  mcs_erect_domain();
  mcs_attach_user();
  tell_status(u"Session negotiation");
  conn_phase = PHASE_ATTACH_CONFIRM;
}

void phase_attach_confirm() {
  if (unexpected(mcs_attach_confirm())) return;
  mcs_join_channel(static_cast<uint16_t>(mcs_user_id + 1001));
  conn_phase = PHASE_USER_CHANNEL;
}

void phase_user_channel() {
  if (unexpected(mcs_join_confirm())) return;
  mcs_join_channel(IO_CHANNEL);
  conn_phase = PHASE_IO_CHANNEL;
}

// The user name goes in the client info; a name that is empty or starts with a blank is
// sent empty. The password is typed into the logon screen later by the owner.
void logon() {
  tell_status(u"SSL mode esablished");
  security_exchange();
  tell_status(u"Logon");
  // Converted whole; the client info cuts a name that does not fit its 39 bytes.
  const std::u16string& name = session_opts.user;
  std::vector<char> user(name.size() + 1, 0);
  if (!wide_to_ansi(name.c_str(), user.data(), static_cast<int>(user.size())) || user[0] == ' ')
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
  conn_phase = PHASE_RUNNING;
  connection.running_since_ms = session_now_ms();
  session_reached_running = 1;
  session_clear_desktop();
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

// The first desktop save soon after the session runs is the sign that the logon screen is
// up. Later saves (menus, dialogs of a desktop) are not: the owner types a password on
// this event, so it is told once per connection attempt and only in that window of time.
void desktop_saved() {
  if (!owner_events.logon_screen || connection.logon_screen_told) return;
  if (conn_phase != PHASE_RUNNING) return;
  if (session_now_ms() - connection.running_since_ms > LOGON_SCREEN_WINDOW_MS) return;
  connection.logon_screen_told = 1;
  owner_events.logon_screen();
}

}  // namespace

void session_clear_desktop() {
  fill_rect(0, 0, desktop_width, desktop_height, 0);
  if (owner_events.desktop_cleared) owner_events.desktop_cleared();
}

void connection_reset() {
  connection = {};
  framing_reset();
  drawing_reset();
}

int session_connect(const char* host_text) {
  if (net_state.active) return 0;
  connection_reset();
  net_set_receive_filter(&receive_ahead_filter);  // the worker decrypts ahead
  connecting = 1;
  connection.phase_started_ms = session_now_ms();
  // A chosen depth is what this connection offers; 8 offers the run's depth.
  if (session_opts.depth != 8) colour_depth = session_opts.depth;
  start_connection(host_text);
  connection.offered_depth = offered_colour_depth();
  return 1;
}

// The server hears what the phase reached allows before the socket closes: the MCS
// ultimatum once the domain is erected, the X.224 disconnect request once X.224 is up.
void tell_server_goodbye() {
  if (!net_state.active || !session_active || net_state.failed) return;
  if (conn_phase >= PHASE_ATTACH_CONFIRM) mcs_disconnect_ultimatum();
  if (conn_phase >= PHASE_CONNECT_RESPONSE) x224_disconnect_request();
}

void session_disconnect() {
  connecting = 0;
  tell_server_goodbye();
  net_close();
  session_active = 0;
  session_clear_desktop();
}

// Waiting ends with the demand active: from then on a quiet server is a quiet session.
int session_timeout_pending() {
  if (!connecting || (conn_phase == PHASE_RUNNING && share_state.share_id != 0)) return 0;
  return conn_phase >= PHASE_NONE && conn_phase <= PHASE_RUNNING;
}

const char16_t* session_attempt_words() {
  return session_timeout_pending() ? PHASE_WORDS[conn_phase] : nullptr;
}

int session_check_timeout() {
  if (connection.asking_owner) return 0;  // the user is deciding about the server's key
  if (!session_timeout_pending()) return 0;
  int seconds = session_opts.connect_timeout_s > 0 ? session_opts.connect_timeout_s
                                                   : DEFAULT_CONNECT_TIMEOUT_S;
  if (session_now_ms() - connection.phase_started_ms < int64_t{seconds} * 1000) return 0;
  int was_running = session_active;
  tell_server_goodbye();
  net_close();
  session_active = 0;
  connecting = 0;
  std::u16string waited = std::u16string(u"No answer from the server while ") + PHASE_WORDS[conn_phase];
  tell_ended(session_end::timed_out, was_running, waited.c_str());
  return 1;
}

// A connect report that arrives after the worker failed still says the server was
// reached: the failure report behind it is then a loss, as it would have been a moment later.
lresult on_net_connected(window_handle, uint32_t, wparam, lparam l) {
  if (message_generation(l) != net_state.generation || !net_state.active) return 0;
  session_active = 1;
  if (net_state.failed) return 0;
  net_state.connected = 1;
  tell_status(u"TCP session established");
  x224_connection_request(CONNECTION_COOKIE);
  conn_phase = PHASE_X224_CONFIRM;
  connection.phase_started_ms = session_now_ms();
  return 0;
}

lresult on_net_event(window_handle, uint32_t, wparam w, lparam l) {
  if (message_generation(l) != net_state.generation) return 0;
  if (w == 0 && net_state.active && net_state.connected == 1 && net_state.buffer_free == 0) {
    reassembly_append(net_state.rx_buffer, static_cast<size_t>(net_state.rx_length.load()));
  } else if (w == 1 && net_state.active) {
    net_state.failed = 1;
    net_close();  // the worker dropped its socket already; a socket still held goes back
    connection_lost();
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
  while (conn_phase >= PHASE_X224_CONFIRM && conn_phase <= PHASE_RUNNING) {
    int phase = conn_phase;
    unsigned before = reassembly_fill;
    PHASE_HANDLERS[phase]();
    if (conn_phase != phase) connection.phase_started_ms = session_now_ms();
    if (phase == PHASE_RUNNING || reassembly_fill == 0 || reassembly_fill >= before) return;
  }
}

void reassembly_append(const uint8_t* chunk, size_t length) {
  if (owner_events.received) owner_events.received();
  draw_budget_pass_time(session_now_ms());
  if (!reassembly_put(chunk, static_cast<unsigned>(length))) return;
  free_rx_buffer();
  run_phase_handlers();
}

void connection_lost() {
  int was_active = session_active;
  session_active = 0;
  connecting = 0;
  net_state.active = 0;
  // A stream that failed its integrity check says so, as does a server that stopped
  // reading; a connect that failed says why.
  std::u16string reason = security_state.receive_broken ? security_failure_text()
                          : net_state.failure_reason == NET_FAILURE_SEND_STALLED ? stalled_words()
                          : was_active                  ? std::u16string()
                                                        : connect_failure_words();
  tell_ended(session_end::lost, was_active, reason.empty() ? nullptr : reason.c_str());
}

int session_running() { return session_active; }
int session_connecting() { return connecting; }
int session_connection_open() { return net_state.active; }
int session_logon_sent() { return conn_phase == PHASE_RUNNING; }
int session_ever_ran() { return session_reached_running; }
const char* session_peer_host() { return net_state.server_host; }
int session_peer_port() { return net_state.port; }
uint64_t session_bytes_received() { return bytes_received; }
uint64_t session_bytes_sent() { return bytes_sent; }
int session_key_length() { return security_state.key_length; }

static_assert(MSG_SESSION_RECEIVED == MSG_NET_EVENT && MSG_SESSION_CONNECTED == MSG_NET_CONNECTED);

void session_core_start() { net_start_worker(); }
void session_core_attach(window_handle owner) { net_set_owner(owner); }

void session_core_stop() {
  if (net_state.active) session_disconnect();
  net_stop_worker();
}

void session_open_ahead(const char* host) { open_ahead_to_host_text(host, CONNECTION_COOKIE); }

void connection_refused(const char16_t* reason) {
  x224_disconnect_request();
  net_close();
  reassembly_reset();  // what else arrived belongs to the refused connection
  session_active = 0;
  connecting = 0;
  session_clear_desktop();
  if (reason) tell_warning(reason);
  tell_ended(session_end::refused, 1);
}

void connection_broken() {
  x224_disconnect_request();
  net_report_loss();
}
