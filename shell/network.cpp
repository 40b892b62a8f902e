// SPDX-License-Identifier: Apache-2.0
#include "shell/network.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "rdp/session.h"
#include "shell/session_owner.h"
#include "shell/shell_state.h"
#include "shell/settings.h"
#include "shell/status_text.h"

namespace {

// Finds the device's own IPv4 address and starts each connection attempt. begin_connection_attempt
// looks for an address first, which may bring a connection up and search once more, then fills
// session_opts and only then calls session_connect. Finding no address just drops the two status
// lines; the attempt still goes ahead.
constexpr uint32_t CONNMGR_TIMEOUT_MS = 60000;
// {436EF144-B4FB-4863-A041-8F905A62C572}: the first three fields little-endian.
constexpr uint8_t IID_DEST_NET_INTERNET[16] = {0x44, 0xF1, 0x6E, 0x43, 0xFB, 0xB4, 0x63, 0x48,
                                               0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72};

// The interfaces in the system's order; a 127.x address does not count.
int first_address(char* text) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int found = 0;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    // ifa_addr can be null for an interface without an address, so it is tested before the family
    // is read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    // sin_addr is in network byte order, so b[0] is the first number of the dotted text.
    const uint8_t* b =
        reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
    if (b[0] == 127) continue;
    std::snprintf(text, LOCAL_ADDRESS_SIZE, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    found = 1;
  }
  freeifaddrs(list);
  return found;
}

// One synchronous request for an Internet connection; the handle is kept for the run.
int bring_up_connection() {
  module_handle module = load_library("cellcore.dll");
  if (!module) return 0;
  auto status_entry = get_proc_address(module, "ConnMgrConnectionStatus");
  auto establish = reinterpret_cast<connmgr_establish_sync>(
      get_proc_address(module, "ConnMgrEstablishConnectionSync"));
  if (!status_entry || !establish) return 0;
  connmgr_connection_info info{};
  info.size = sizeof info;
  info.params = CONNMGR_PARAM_GUIDDESTNET;
  info.priority = CONNMGR_PRIORITY_USERINTERACTIVE;
  std::memcpy(info.destination, IID_DEST_NET_INTERNET, sizeof info.destination);
  static void* connection = nullptr;
  uint32_t status = 0;
  // Waits up to CONNMGR_TIMEOUT_MS, a minute, on the calling thread; a negative result counts as
  // failure.
  return establish(&info, &connection, CONNMGR_TIMEOUT_MS, &status) >= 0;
}

void set_client_name() {
  char host[256] = {};
  char(&name)[sizeof session_opts.client_name] = session_opts.client_name;
  std::memset(name, 0, sizeof name);
  // The last byte of host is never offered, so even a cut name ends in zero; a name too long for
  // client_name is shortened to keep its final zero.
  if (gethostname(host, sizeof host - 1) == 0)
    std::memcpy(name, host, strnlen(host, sizeof name - 1));
  if (!name[0]) std::strcpy(name, "pda");
}


}  // namespace

int find_local_address(char* out) {
  int result = 0;
  for (int pass = 0; pass < 2; pass++) {
    if (out) out[0] = 0;
    char text[LOCAL_ADDRESS_SIZE];
    int found = first_address(text);
    if (found && out) {
      std::memcpy(out, text, sizeof text);
      result = 1;
    }
    if (found || result || pass == 1) return result;
    if (!bring_up_connection()) return 0;
    // Bringing a connection up already counts as success: if the second pass finds no address
    // either, the result is still 1 and out holds an empty string.
    result = 1;
  }
  return result;
}

void begin_connection_attempt(const char* host_text) {
  char address[LOCAL_ADDRESS_SIZE];
  if (find_local_address(address)) {
    char16_t wide[LOCAL_ADDRESS_SIZE];
    if (!ansi_to_wide(address, wide, LOCAL_ADDRESS_SIZE)) wide[0] = 0;
    show_status(u"PDA IP Address:");
    show_status(wide);
  }
  set_client_name();
  fill_session_options();
  if (session_connect(host_text)) shell_state.password_typing = PASSWORD_TYPING_ARMED;
}
