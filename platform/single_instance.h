// SPDX-License-Identifier: Apache-2.0
// One running copy per name: a later start hands a short request to the copy that holds the
// name and learns whether that copy carried it out. The name is an abstract UNIX socket; only
// our own user may ask, and a name held by another user's program is not our running copy.
// What a request means is the caller's: here it is a text of at most
// INSTANCE_REQUEST_LIMIT bytes, delivered as it was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr size_t INSTANCE_REQUEST_LIMIT = 1024;

// This user's name for the copy that keeps the current registry file, so that copies with
// separate settings (another registry file) do not stand in each other's way.
std::string single_instance_name();
// Hands request to the copy of our user that listens under name and waits a few seconds for
// its reply. 1 once it confirmed (this start is to end). 0 otherwise: this copy now holds the
// name when none listened; it runs without the name when the copy declined or did not
// answer, when another user's program holds it, or when it cannot check.
int single_instance_claim(const std::string& name, const std::string& request);
// Holds the name when it is free, so that later starts are handed to this copy; never asks
// the one holding it.
void single_instance_hold(const std::string& name);
// Starts serving later starts of our user while the name is held: each request is posted to
// window as message (w: the request's number); a connection from another user is closed
// unanswered.
void single_instance_serve(window_handle window, uint32_t message);
// UI thread, for that message: the request of that number; 0 when there is none (its asker
// stopped waiting and runs by itself, so the request is not to be carried out).
int single_instance_request(wparam number, std::string* out);
// UI thread: the reply to the request of that number, 1 carried out or 0 declined.
void single_instance_answer(wparam number, int carried_out);
// Stops serving and gives the name up.
void single_instance_release();
