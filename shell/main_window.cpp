// SPDX-License-Identifier: Apache-2.0
// The main window and the client window: their message tables, the main window's
// creation, and the program's start-up and shutdown in their fixed order.
#include "shell/main_window.h"

#include <iterator>

#include "gfx/cache.h"
#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "rdp/session.h"
#include "platform/dialog.h"
#include "platform/single_instance.h"
#include "shell/client_window.h"
#include "res/resources.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/connect_dialog.h"
#include "shell/entry.h"
#include "shell/full_screen.h"
#include "shell/key_input.h"
#include "shell/pointer_input.h"
#include "shell/session_owner.h"
#include "shell/replay.h"
#include "shell/server_host_text.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "shell/termination.h"
#include "shell/timer.h"

namespace {

constexpr char PROGRAM_TITLE[] = "Orvin RD";

// A desktop has no shell taskbar: the full-screen handling around it has nothing to move.
lresult on_kill_focus(window_handle, uint32_t, wparam, lparam) {
  return 0;
}

lresult on_set_focus(window_handle, uint32_t, wparam, lparam) {
  return 0;
}

lresult on_main_create(window_handle window, uint32_t, wparam, lparam) {
  shell_state.main_window = window;
  session_core_attach(window);
  rect area = client_rect(window);
  window_handle client = create_window("ClientWnd", "", window, 0, 0, area.right, area.bottom,
                                       CLIENT_WINDOW_ID);
  client_surface_state = SURFACES_BEFORE_FIRST_PAINT;  // the first paint creates the surfaces
  client_window_layout(nullptr, area.right, area.bottom);
  if (!client) {
    destroy_window(window);
    return 0;
  }
  build_menu_bar();
  return 0;
}

lresult on_close(window_handle window, uint32_t, wparam, lparam) {
  destroy_window(window);
  return 0;
}

// The window's new size: the bar goes to its bottom edge, the client window and the view
// follow the rest.
lresult on_size(window_handle window, uint32_t, wparam, lparam) {
  rect area = client_rect(window);
  if (shell_state.menu_bar)
    set_window_position(shell_state.menu_bar, 0, area.bottom - MENU_BAR_HEIGHT, area.right,
                        MENU_BAR_HEIGHT);
  client_window_layout(shell_state.client_window, area.right, area.bottom);
  return 0;
}

// The bar goes with its window, as a child window would.
lresult on_destroy(window_handle, uint32_t, wparam, lparam) {
  if (shell_state.menu_bar) destroy_window(shell_state.menu_bar);
  shell_state.menu_bar = nullptr;
  post_quit_message(0);
  return 0;
}

// --exit-after: the program ends normally, as if its window had been closed.
lresult on_exit_after(window_handle window, uint32_t, wparam id, lparam) {
  if (id != EXIT_AFTER_TIMER_ID) return 1;
  kill_timer(window, EXIT_AFTER_TIMER_ID);
  destroy_window(window);
  return 0;
}

// A later start handed its request over: the window comes to the front and repaints, and
// the server it names is connected to unless something stands in the way (the later start
// then runs by itself).
lresult on_instance_raise(window_handle window, uint32_t, wparam number, lparam) {
  instance_request request;
  if (!instance_handed_request(number, &request)) return 0;  // its asker runs by itself
  show_window(window);
  set_foreground_window(window);
  invalidate_rect(window, nullptr, 0);
  invalidate_view();
  std::u16string host = utf8_to_wide(request.host);
  int acceptable = host.empty() || host_text_problem(host).empty();
  single_instance_answer(
      number, acceptable && request_connection(trimmed_host_text(host), utf8_to_wide(request.user)));
  return 0;
}

constexpr message_entry main_table[] = {
    {WM_CREATE, on_main_create},
    {WM_CLOSE, on_close},
    {WM_SIZE, on_size},
    {WM_HELP, on_help},
    {WM_COMMAND, on_command},
    {WM_INITMENUPOPUP, on_init_menu_popup},
    {WM_TIMER, on_exit_after},
    {WM_TIMER, on_replay_timer},
    {WM_TIMER, on_timer},
    {WM_DESTROY, on_destroy},
    {MSG_SESSION_RECEIVED, on_net_event},
    {MSG_SESSION_CONNECTED, on_net_connected},
    {WM_KEYDOWN, key_down_input},
    {WM_KEYUP, key_up_input},
    {WM_CHAR, char_input},
    {WM_KILLFOCUS, on_kill_focus},
    {WM_SETFOCUS, on_set_focus},
    {MSG_INSTANCE_RAISE, on_instance_raise},
    {MSG_REPLAY_BATCH, on_replay_batch},
};

// While connected the title names the server: "server – Orvin RD". Every change of the
// connection comes in a message to this window, so the title is looked at after each.
void title_follows_connection(window_handle window) {
  static int shown_connected = 0;
  static std::u16string shown_host;
  int connected = session_active && !settings.host.empty();
  if (connected == shown_connected && (!connected || shown_host == settings.host)) return;
  shown_connected = connected;
  shown_host = connected ? settings.host : std::u16string();
  set_window_title(window, connected ? wide_to_utf8(settings.host) + " \u2013 " + PROGRAM_TITLE
                                     : PROGRAM_TITLE);
}

lresult main_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  lresult result = dispatch_table(main_table, std::size(main_table), w, m, wp, lp);
  title_follows_connection(w);
  return result;
}

lresult on_client_create(window_handle, uint32_t, wparam, lparam) {
  load_settings();
  return 0;
}

// Handled without drawing, so the background is never erased under the desktop.
lresult on_erase(window_handle, uint32_t, wparam, lparam) { return 0; }

constexpr message_entry client_table[] = {
    {WM_CREATE, on_client_create},
    {WM_PAINT, on_client_paint},
    {WM_ERASEBKGND, on_erase},
    {WM_LBUTTONDOWN, mouse_button_input},
    {WM_LBUTTONDOWN, stylus_down_input},
    {WM_LBUTTONUP, mouse_button_input},
    {WM_LBUTTONUP, stylus_up_input},
    {WM_MOUSEMOVE, mouse_move_input},
    {WM_MOUSEMOVE, stylus_move_input},
    {WM_LBUTTONDBLCLK, mouse_button_input},
    {WM_LBUTTONDBLCLK, double_tap_input},
    {WM_RBUTTONDOWN, mouse_button_input},
    {WM_RBUTTONUP, mouse_button_input},
    {WM_MBUTTONDOWN, mouse_button_input},
    {WM_MBUTTONUP, mouse_button_input},
    {WM_MOUSEWHEEL, mouse_wheel_input},
    {WM_MOUSEHWHEEL, mouse_wheel_input},
    {WM_TIMER, pointer_timer_input},
    {WM_KEYDOWN, key_down_input},
    {WM_KEYUP, key_up_input},
    {WM_CHAR, char_input},
    {WM_SETFOCUS, focus_gained_input},
    {WM_KILLFOCUS, focus_lost_input},
};



// A host on the command line is confirmed as in the connect dialog, history included, with
// its own user name and password; --user names the user for the server of this run.
void apply_command_line() {
  request_connection(utf8_to_wide(command_line.host), utf8_to_wide(command_line.user));
}

// Steps 1 to 7 of start-up; the exit code when one fails, else -1.
int start_up(void (*choose_backend)()) {
  set_resource_templates(program_resources());
  clear_caches();
  install_view_hooks();
  session_core_start();
  // A server named on the command line is connected to at the first tick: the TCP
  // handshake and the server's start of its side overlap the opening of the display.
  if (!command_line.host.empty() && command_line.replay.empty())
    open_connection_ahead(utf8_to_wide(command_line.host));
  if (choose_backend) choose_backend();
  install_session_events();
  if (!register_class({"RD", 0, main_procedure})) return 1;
  if (!register_class({"ClientWnd", CS_DBLCLKS, client_window_procedure})) return 2;
  // The taskbar of the device is absent here; --fullscreen covers the screen instead.
  int screen_width = 0, screen_height = 0;
  int full = command_line.fullscreen && screen_size(&screen_width, &screen_height);
  window_handle main = create_window("RD", PROGRAM_TITLE, nullptr, 0, 0, full ? screen_width : 0,
                                     full ? screen_height : 0, 0);
  // As if chosen from the menu once the loop runs: the grab needs the window on the screen.
  if (main && full) post_message(main, WM_COMMAND, CMD_FULL_SCREEN, 0);
  // A main window destroyed in its own creation (no client window) ends normally.
  if (!main && !shell_state.main_window) return 16;
  if (main) {
    if (command_line.exit_after > 0)
      set_timer(main, EXIT_AFTER_TIMER_ID, static_cast<unsigned>(command_line.exit_after * 1000));
    single_instance_serve(main, MSG_INSTANCE_RAISE);
    termination_serve(main);
    apply_command_line();
    fill_session_options();  // before the first tick, which may connect
  }
  create_key_menu();
  return -1;
}

// 0 when the settings should have been saved and were not.
int shut_down() {
  set_wait_cursor(0);
  termination_report_attempt();
  session_core_stop();
  clear_caches();
  int saved = !shell_state.save_on_exit || save_settings();
  destroy_key_menu();
  destroy_surfaces();
  single_instance_release();
  termination_serve(nullptr);
  return saved;
}

}  // namespace

lresult client_window_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  shell_state.client_window = w;
  return dispatch_table(client_table, std::size(client_table), w, m, wp, lp);
}

int run_program(void (*choose_backend)()) {
  int failed = start_up(choose_backend);
  if (failed >= 0) return failed;
  // A replay never connects; a trace that cannot be read or written ends the program at once.
  if (!record_start()) {
    failed = 73;
  } else if (command_line.replay.empty()) {
    shell_state.connect_check_due = 1;  // the first tick applies "auto"
    // Its status lines come before the window's first paint, into the desktop image.
    create_surfaces();
    arm_main_timer();
    // That first tick comes at once, so a connection does not wait for the timer's period.
    post_message(shell_state.main_window, WM_TIMER, MAIN_TIMER_ID, 0);
  } else if (!replay_start(shell_state.main_window)) {
    failed = 65;
  }
  int code = failed >= 0 ? failed : run_message_loop();
  if (code == 0 && replay_cut()) code = 65;
  write_requested_snapshot();
  if (!shut_down() && code == 0) code = EXIT_SETTINGS_NOT_SAVED;
  if (!record_finish() && code == 0) code = 74;
  return code;
}
