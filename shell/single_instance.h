// One running copy per user and window: a later start that a window would serve hands its
// request (come to the front; connect to a server) to the running copy and ends with exit
// code 0 once that copy has confirmed it; without a confirmation it runs by itself. An
// abstract UNIX socket marks the running copy. A headless run never takes part: automation
// must not depend on whether a window happens to be open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Posted to the main window when a later start handed its request over (w: its number).
constexpr uint32_t MSG_INSTANCE_RAISE = 1341;

struct instance_request {
  std::string host;  // the server text to connect to (UTF-8); empty: none
  std::string user;  // the user name for it (UTF-8); empty: none
};

// The socket name of this user's copy: the user id and the registry file, so copies that
// keep separate settings (--registry) do not stand in each other's way.
std::string single_instance_name();
// Asks the copy of our user that listens under name to carry out request and waits a few
// seconds for its answer. 1 once it confirmed (this start is to end with 0). 0 otherwise:
// this copy now holds the name when none listened; it runs without the name when the copy
// declined or did not answer, when another user's program holds it, or when it cannot check.
int single_instance_claim(const std::string& name, const instance_request& request);
// For a window run that asks for more than a copy can be handed: holds the name when it is
// free, so that later starts are handed to this copy; never asks the one holding it.
void single_instance_hold(const std::string& name);
// Starts answering later starts of our user by posting MSG_INSTANCE_RAISE to window; a
// connection from another user is closed unanswered.
void single_instance_serve(window_handle window);
// UI thread, for MSG_INSTANCE_RAISE: the request of that number; 0 when there is none (its
// asker stopped waiting: it runs by itself, and the request is not to be carried out).
int single_instance_request(wparam number, instance_request* out);
// UI thread: the answer to the request of that number, 1 carried out or 0 declined.
void single_instance_answer(wparam number, int carried_out);
// Stops answering and gives the name up (shutdown, or a run that turned out headless).
void single_instance_release();
