// SPDX-License-Identifier: Apache-2.0
// The connection manager module: an Internet connection is NetworkManager's to bring up,
// so a request asks it over the system D-Bus to enable networking and waits, within the
// caller's time-out, until it reports a connection. Without a bus or NetworkManager the
// request fails at once with "no path to the destination", and the caller goes ahead.
#include <dbus/dbus.h>
#include <time.h>

#include <cstring>

#include "platform/modules/module_api.h"

namespace {

constexpr const char* NM_NAME = "org.freedesktop.NetworkManager";
constexpr const char* NM_PATH = "/org/freedesktop/NetworkManager";
constexpr uint32_t NM_STATE_CONNECTING = 40;
constexpr uint32_t NM_STATE_CONNECTED_LOCAL = 50;  // and above: an address to connect from
constexpr int POLL_MS = 250;
constexpr int QUERY_MS = 5000;

// The handle given out: connections are never released, so one record stands for all.
int established_connection;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// A private connection to the system bus, or null when there is none or no NetworkManager.
DBusConnection* open_network_manager() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  dbus_error_free(&error);
  if (!bus) return nullptr;
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  int present = dbus_bus_name_has_owner(bus, NM_NAME, &error);
  dbus_error_free(&error);
  if (present) return bus;
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return nullptr;
}

void close_bus(DBusConnection* bus) {
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

// One method call; the reply (to unref) or null on an error reply or time-out.
DBusMessage* call(DBusConnection* bus, DBusMessage* message, int timeout_ms) {
  if (!message) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, timeout_ms, &error);
  dbus_error_free(&error);
  dbus_message_unref(message);
  return reply;
}

// NetworkManager's overall state; 0 when it cannot be read.
int read_state(DBusConnection* bus, int timeout_ms, uint32_t* state) {
  DBusMessage* m = dbus_message_new_method_call(NM_NAME, NM_PATH, DBUS_INTERFACE_PROPERTIES, "Get");
  const char* interface = NM_NAME;
  const char* property = "State";
  if (m && !dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                     DBUS_TYPE_INVALID)) {
    dbus_message_unref(m);
    m = nullptr;
  }
  DBusMessage* reply = call(bus, m, timeout_ms);
  if (!reply) return 0;
  DBusMessageIter it, variant;
  int ok = dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT;
  if (ok) {
    dbus_message_iter_recurse(&it, &variant);
    ok = dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32;
    if (ok) dbus_message_iter_get_basic(&variant, state);
  }
  dbus_message_unref(reply);
  return ok;
}

uint32_t status_of(uint32_t state) {
  if (state >= NM_STATE_CONNECTED_LOCAL) return CONNMGR_STATUS_CONNECTED;
  return state == NM_STATE_CONNECTING ? CONNMGR_STATUS_WAITINGCONNECTION
                                      : CONNMGR_STATUS_DISCONNECTED;
}

// Networking switched on lets NetworkManager connect on its own; "already enabled" is fine.
void enable_networking(DBusConnection* bus, int timeout_ms) {
  DBusMessage* m = dbus_message_new_method_call(NM_NAME, NM_PATH, NM_NAME, "Enable");
  dbus_bool_t on = TRUE;
  if (m && !dbus_message_append_args(m, DBUS_TYPE_BOOLEAN, &on, DBUS_TYPE_INVALID)) {
    dbus_message_unref(m);
    return;
  }
  if (DBusMessage* reply = call(bus, m, timeout_ms)) dbus_message_unref(reply);
}

// Waits until the state reads connected or the deadline passes.
int wait_connected(DBusConnection* bus, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return 0;
    uint32_t state = 0;
    if (read_state(bus, static_cast<int>(left < QUERY_MS ? left : QUERY_MS), &state) &&
        status_of(state) == CONNMGR_STATUS_CONNECTED)
      return 1;
    timespec pause{0, POLL_MS * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t ConnMgrEstablishConnectionSync(
    const connmgr_connection_info* info, void** handle, uint32_t timeout_ms, uint32_t* status) {
  if (status) *status = CONNMGR_STATUS_UNKNOWN;
  if (!info || info->size != sizeof *info || !handle || !status) return CONNMGR_E_FAIL;
  int64_t deadline = now_ms() + timeout_ms;
  DBusConnection* bus = open_network_manager();
  if (!bus) {
    *status = CONNMGR_STATUS_NOPATHTODESTINATION;
    return CONNMGR_E_FAIL;
  }
  uint32_t state = 0;
  int up = read_state(bus, QUERY_MS, &state) && status_of(state) == CONNMGR_STATUS_CONNECTED;
  if (!up) {
    int64_t left = deadline - now_ms();
    if (left > 0) enable_networking(bus, static_cast<int>(left < QUERY_MS ? left : QUERY_MS));
    up = wait_connected(bus, deadline);
  }
  close_bus(bus);
  *status = up ? CONNMGR_STATUS_CONNECTED : CONNMGR_STATUS_CONNECTIONFAILED;
  if (!up) return CONNMGR_E_FAIL;
  *handle = &established_connection;
  return CONNMGR_S_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t ConnMgrConnectionStatus(
    void* handle, uint32_t* status) {
  if (!status) return CONNMGR_E_FAIL;
  *status = CONNMGR_STATUS_UNKNOWN;
  if (!handle) return CONNMGR_E_FAIL;
  DBusConnection* bus = open_network_manager();
  if (!bus) {
    *status = CONNMGR_STATUS_NOPATHTODESTINATION;
    return CONNMGR_E_FAIL;
  }
  uint32_t state = 0;
  int ok = read_state(bus, QUERY_MS, &state);
  close_bus(bus);
  if (!ok) return CONNMGR_E_FAIL;
  *status = status_of(state);
  return CONNMGR_S_OK;
}
