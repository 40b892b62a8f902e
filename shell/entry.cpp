// Process entry: command line, backend, the two window classes, the main window with its
// 200 ms timer and the client window, the message loop, and the snapshot at exit.
#include "shell/entry.h"

#include <cstdio>
#include <vector>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "net/session_driver.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/shell_state.h"
#include "shell/timer.h"

namespace {

constexpr uintptr_t EXIT_AFTER_TIMER_ID = 2;
constexpr int CLIENT_WINDOW_ID = 102;

// --exit-after: the program ends normally, as if its window had been closed.
lresult on_exit_after(window_handle window, uint32_t, wparam id, lparam) {
  if (id != EXIT_AFTER_TIMER_ID) return 1;
  kill_timer(window, EXIT_AFTER_TIMER_ID);
  destroy_window(window);
  return 0;
}

lresult on_close(window_handle window, uint32_t, wparam, lparam) {
  destroy_window(window);
  return 0;
}

lresult on_destroy(window_handle, uint32_t, wparam, lparam) {
  post_quit_message(0);
  return 0;
}

constexpr message_entry main_table[] = {
    {WM_CLOSE, on_close},
    {WM_TIMER, on_exit_after},
    {WM_TIMER, on_timer},
    {WM_DESTROY, on_destroy},
    {MSG_NET_EVENT, on_net_event},
    {MSG_NET_CONNECTED, on_net_connected},
};

lresult main_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(main_table, std::size(main_table), w, m, wp, lp);
}

lresult on_client_paint_black(window_handle window, uint32_t, wparam, lparam) {
  rect r = paint_begin(window);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width > 0 && height > 0) {
    std::vector<uint32_t> black(static_cast<size_t>(width) * height, 0);
    paint_pixels(window, r.left, r.top, width, height, black.data(), width);
  }
  paint_end(window);
  return 0;
}

lresult on_erase(window_handle, uint32_t, wparam, lparam) { return 0; }

constexpr message_entry client_table[] = {
    {WM_PAINT, on_client_paint_black},
    {WM_ERASEBKGND, on_erase},
};

lresult client_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  shell_state.client_window = w;
  return dispatch_table(client_table, std::size(client_table), w, m, wp, lp);
}

void write_snapshot(const std::string& path) {
  int ok;
  if (back_buffer.pixels.empty()) {
    std::vector<uint32_t> black(static_cast<size_t>(DESKTOP_WIDTH) * DESKTOP_HEIGHT, 0);
    ok = write_png(path.c_str(), black.data(), DESKTOP_WIDTH, DESKTOP_HEIGHT, DESKTOP_WIDTH);
  } else {
    ok = write_png(path.c_str(), back_buffer.pixels.data(), back_buffer.width, back_buffer.height,
                   back_buffer.width);
  }
  if (!ok) std::fprintf(stderr, "orvin-rd: cannot write %s\n", path.c_str());
}

void choose_backend(backend_factory create_window_backend) {
  platform_backend* backend = nullptr;
  if (!command_line.headless && create_window_backend) backend = create_window_backend();
  platform_use_backend(backend ? backend : headless_backend());
}

}  // namespace

int orvin_main(int argc, char** argv, backend_factory create_window_backend) {
  if (!parse_command_line(argc, argv)) {
    std::fputs(command_line_usage(), stderr);
    return 64;
  }
  if (!command_line.registry.empty()) registry_set_file(command_line.registry);
  choose_backend(create_window_backend);
  net_start_worker();
  if (!register_class({"RD", 0, main_procedure})) return 1;
  if (!register_class({"ClientWnd", CS_DBLCLKS, client_procedure})) return 2;
  shell_state.main_window = create_window("RD", "Orvin RD", nullptr, 0, 0, 0, 0, 0);
  if (!shell_state.main_window) return 16;
  set_timer(shell_state.main_window, MAIN_TIMER_ID, MAIN_TIMER_PERIOD_MS);
  if (command_line.exit_after > 0)
    set_timer(shell_state.main_window, EXIT_AFTER_TIMER_ID,
              static_cast<unsigned>(command_line.exit_after) * 1000u);
  rect area = client_rect(shell_state.main_window);
  if (!create_window("ClientWnd", "", shell_state.main_window, 0, 0, area.right, area.bottom,
                     CLIENT_WINDOW_ID))
    destroy_window(shell_state.main_window);
  shell_state.connect_check_due = 1;
  int code = run_message_loop();
  net_close_if_active();
  if (!command_line.snapshot.empty()) write_snapshot(command_line.snapshot);
  if (command_line.exit_after > 0) return session_reached_running ? 0 : 3;
  return code;
}
