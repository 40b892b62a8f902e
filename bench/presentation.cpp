// SPDX-License-Identifier: Apache-2.0
// The presentation's full repaints of a 480 x 614 view and the landscape turn, against
// memcpy of the pixels they produce, measured in the same run. Counter x_memcpy: our time
// over memcpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "gfx/landscape.h"
#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "rdp/session.h"
#include "platform/platform.h"
#include "shell/client_window.h"
#include "shell/settings.h"

namespace {

constexpr int VIEW_W = 480, VIEW_H = 614;

template <size_t PIXELS>
void copy_limit() {
  static std::vector<uint32_t> from(PIXELS, 0x123456), to(PIXELS);
  std::memcpy(to.data(), from.data(), PIXELS * sizeof(uint32_t));
  benchmark::DoNotOptimize(to.data());
}

lresult bench_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  if (m == WM_PAINT) return on_client_paint(w, m, wp, lp);
  return default_window_procedure(w, m, wp, lp);
}

// A client window of the usual size, painted once so the surfaces exist, with a desktop
// of many colours.
window_handle view_window() {
  static window_handle window = [] {
    platform_use_backend(headless_backend());
    register_class({"BenchClient", 0, bench_procedure});
    window_handle w = create_window("BenchClient", "", nullptr, 0, 0, VIEW_W, VIEW_H + 26, 0);
    view_state.view_width = VIEW_W;
    view_state.view_height = VIEW_H;
    send_message(w, WM_PAINT, 0, 0);
    for (int y = 0; y < DEFAULT_DESKTOP_HEIGHT; y++)
      for (int x = 0; x < DEFAULT_DESKTOP_WIDTH; x++)
        back_buffer.row(y)[x] = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
    session_active = 1;
    conn_phase = PHASE_RUNNING;  // the client info is sent
    return w;
  }();
  return window;
}

void repaint(benchmark::State& state, int zoom_mode, int filter) {
  window_handle w = view_window();
  view_state.zoom_mode = zoom_mode;
  view_state.landscape = 0;
  view_state.scroll_x = view_state.scroll_y = 0;
  settings.scale_filter = filter;
  auto frame = [w] { send_message(w, WM_PAINT, 0, 0); };
  report_ratio(state, "x_memcpy", size_t(VIEW_W) * VIEW_H * 4, frame,
               copy_limit<size_t(VIEW_W) * VIEW_H>);
}

void fitted_box(benchmark::State& state) { repaint(state, 3, 0); }
void fitted_nearest(benchmark::State& state) { repaint(state, 3, 1); }
void one_to_one(benchmark::State& state) { repaint(state, 1, 0); }

void landscape_turn(benchmark::State& state) {
  window_handle w = view_window();
  view_state.landscape = 1;  // the turned view makes the landscape buffer
  send_message(w, WM_PAINT, 0, 0);
  view_state.landscape = 0;
  report_ratio(state, "x_memcpy", size_t(DEFAULT_DESKTOP_WIDTH) * DEFAULT_DESKTOP_HEIGHT * 4,
               [] { rotate_counter_clockwise(back_buffer, landscape_buffer); },
               copy_limit<size_t(DEFAULT_DESKTOP_WIDTH) * DEFAULT_DESKTOP_HEIGHT>);
}

BENCHMARK(fitted_box)->Unit(benchmark::kMillisecond);
BENCHMARK(fitted_nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(one_to_one)->Unit(benchmark::kMillisecond);
BENCHMARK(landscape_turn)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
