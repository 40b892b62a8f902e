// SPDX-License-Identifier: Apache-2.0
// Process entry: the command line, the backend, the program's run, and at its end the
// snapshot and the --exit-after status.
#include "shell/entry.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gfx/surface.h"
#include "rdp/session.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/session_owner.h"
#include "shell/single_instance.h"
#include "shell/termination.h"

// The desktop as it was when the loop ended, before shutdown clears it.
void write_requested_snapshot() {
  if (command_line.snapshot.empty()) return;
  const std::string& path = command_line.snapshot;
  int ok;
  if (back_buffer.pixels.empty()) {
    std::vector<uint32_t> black(static_cast<size_t>(desktop_width) * desktop_height, 0);
    ok = write_png(path.c_str(), black.data(), desktop_width, desktop_height, desktop_width);
  } else {
    ok = write_png(path.c_str(), back_buffer.pixels.data(), back_buffer.width, back_buffer.height,
                   back_buffer.width);
  }
  if (!ok) std::fprintf(stderr, "orvin-rd: cannot write %s\n", path.c_str());
}

namespace {

// OpenSSL builds its algorithm tables and random generator at their first use, about a
// millisecond each on the UI thread: in the settings (the password unsealed), then in the
// middle of the connection sequence (the client random, the server key's fingerprint).
// Used once here, on a thread of its own, while the display and the windows are set up. A
// replay never connects: it leaves them to a first use that may never come.
void warm_up_crypto() {
  EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  unsigned char discarded[1];
  RAND_bytes(discarded, sizeof discarded);
}

backend_factory create_window_backend = nullptr;

// A run that turned out to have no window holds no single-instance name: a later start that
// would hand over to it would hand its request to a copy no one sees.
void choose_backend() {
  platform_backend* backend = nullptr;
  if (!command_line.headless && create_window_backend) backend = create_window_backend();
  platform_use_backend(backend ? backend : headless_backend());
  if (!backend) single_instance_release();
}

// Where the window backend opens its window; without one the run is headless.
int window_expected() {
  const char* display = std::getenv("DISPLAY");
  return !command_line.headless && create_window_backend && display && *display;
}

// A start hands over only what the running copy can do for it: a server and a user name.
// Anything else asked of this run (a snapshot, a replay, full screen...) is its own.
int may_hand_over() {
  command_line_record plain;
  plain.host = command_line.host;
  plain.user = command_line.user;
  plain.registry = command_line.registry;
  return command_line == plain && command_line.host.find('\n') == std::string::npos &&
         command_line.user.find('\n') == std::string::npos;
}

// 1 when this start handed over to the running copy and is to end with 0. A window run
// that cannot hand over still serves later starts when no copy does.
int handed_over() {
  if (!window_expected()) return 0;
  if (may_hand_over())
    return instance_hand_over({command_line.host, command_line.user});
  single_instance_hold(single_instance_name());
  return 0;
}

// A run ended from outside or by --exit-after is a success only if a session ran.
int exit_status(int code) {
  int judged = command_line.exit_after > 0 || termination_requested();
  if (!judged || code != 0) return code;
  return session_ever_ran() ? 0 : EXIT_NO_SESSION;
}

// Unwatched (no window, no --exit-after), a connection that ends for good ends the run.
void watch_unattended_run() {
  int width = 0, height = 0;
  session_ends.end_run = command_line.exit_after <= 0 && !screen_size(&width, &height);
}

}  // namespace

int orvin_main(int argc, char** argv, backend_factory window_backend) {
  // The user's locale, for X input methods and dead keys; numbers the program reads (the
  // settings, --exit-after) are read the same way in every locale.
  std::setlocale(LC_ALL, "");
  std::string fault;
  if (!parse_command_line(argc, argv, &fault)) {
    std::fprintf(stderr, "orvin-rd: %s\n%s", fault.c_str(), command_line_usage().c_str());
    return 64;
  }
  // Asked for, these are the answer: on standard output, and nothing else runs.
  if (command_line.help || command_line.version) {
    std::fputs((command_line.help ? command_line_usage() : program_version_text()).c_str(), stdout);
    return 0;
  }
  // The program prints no OpenSSL error texts and needs no OpenSSL configuration file.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
  if (!command_line.registry.empty()) registry_set_file(command_line.registry);
  create_window_backend = window_backend;
  if (handed_over()) return 0;
  // Every thread is made after the ending signals are blocked: one made before would take
  // them itself (and drop the SIGINT a shell leaves ignored for a background job).
  termination_install();
  std::thread crypto_ready;
  if (command_line.replay.empty()) crypto_ready = std::thread(warm_up_crypto);
  int code = run_program([] {
    choose_backend();
    watch_unattended_run();
  });
  if (crypto_ready.joinable()) crypto_ready.join();
  return exit_status(code);
}
