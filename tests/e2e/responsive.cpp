// SPDX-License-Identifier: Apache-2.0
// The window stays responsive while the server streams faster than it draws: desktop tiles
// without end, and a flood of the largest glyphs the glyph cache announces. Under either,
// a key pressed over the window reaches the server, SIGTERM ends the program promptly
// with its settings and snapshot written, and --exit-after fires on time.
#include <gtest/gtest.h>

#include "tests/support/window_under_flood.h"

namespace {

using flood_window::run;

struct flood_case {
  int kind;
  const char* name;
};
constexpr flood_case floods[] = {{FLOOD_TILES, "tiles"}, {FLOOD_GLYPHS, "glyphs"}};

// Generous for a loaded machine running the sanitizer builds side by side, and far below
// "never".
constexpr double PROMPT_S = 30;

class Responsive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    why_not = flood_window::missing_tool();
    if (!why_not.empty()) return;
    dir = std::make_unique<live::temp_dir>("responsive");
    peer = std::make_unique<flood_window::trusted_server>(dir->path());
    if (!peer->ok()) why_not = "the first run did not store the server's key";
  }
  static void TearDownTestSuite() {
    peer.reset();
    dir.reset();
  }
  void SetUp() override {
    if (!why_not.empty()) GTEST_SKIP() << why_not;
  }

  static inline std::string why_not;
  static inline std::unique_ptr<live::temp_dir> dir;
  static inline std::unique_ptr<flood_window::trusted_server> peer;
};

TEST_F(Responsive, KeysReachTheServerAndSigtermEndsTheProgram) {
  for (const flood_case& f : floods) {
    SCOPED_TRACE(f.name);
    run r(*peer, std::string("term-") + f.name, f.kind);
    ASSERT_TRUE(r.flowing(16, 60)) << r.log();
    size_t before = flood_window::scancodes_received(peer->server());
    r.press_key("a");
    EXPECT_TRUE(live::wait_until([&] { return flood_window::scancodes_received(peer->server()) > before; },
                                 PROMPT_S))
        << "no key press reached the server";
    unsigned streamed = r.flood().pushed;
    kill(r.program().pid(), SIGTERM);
    ASSERT_TRUE(live::wait_until([&] { return !r.program().running(); }, PROMPT_S))
        << "SIGTERM not acted on; " << r.flood().pushed - streamed << " updates streamed since";
    EXPECT_EQ(r.program().stop(), 0) << r.log();
    EXPECT_TRUE(live::fs::exists(r.snapshot()));
    EXPECT_TRUE(live::fs::exists(r.registry())) << "settings not written";
  }
}

TEST_F(Responsive, ExitAfterFiresUnderTheStream) {
  for (const flood_case& f : floods) {
    SCOPED_TRACE(f.name);
    run r(*peer, std::string("exit-") + f.name, f.kind, {"--exit-after", "4"});
    ASSERT_TRUE(r.flowing(16, 60)) << r.log();
    double started = r.program().start;
    ASSERT_TRUE(live::wait_until([&] { return !r.program().running(); }, 4 + PROMPT_S))
        << "--exit-after 4 has not fired after " << live::now_s() - started << " s";
    EXPECT_EQ(r.program().stop(), 0) << r.log();
    EXPECT_TRUE(live::fs::exists(r.snapshot()));
  }
}

}  // namespace
