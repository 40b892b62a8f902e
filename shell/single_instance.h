// One running copy per user: a second start asks the first to come to the front and
// repaint, then ends with exit code 0. An abstract UNIX socket marks the running copy.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Posted to the main window when a later start asked this copy to come to the front.
constexpr uint32_t MSG_INSTANCE_RAISE = 1341;

// The socket name of this user's copy: the user id and the registry file, so copies that
// keep separate settings (--registry) do not stand in each other's way.
std::string single_instance_name();
// 1 when a copy of our user already listens under name: it has been asked to come
// forward, and this start is to end with 0. 0 when this copy now holds the name (or cannot
// check, or another user's program holds it; it then runs anyway).
int single_instance_claim(const std::string& name);
// 1 once single_instance_claim found a running copy (this start hands over and ends with 0).
extern int single_instance_handed_over;
// Starts answering later starts of our user by posting MSG_INSTANCE_RAISE to window; a
// connection from another user is closed unanswered.
void single_instance_serve(window_handle window);
// Stops answering and gives the name up (shutdown).
void single_instance_release();
