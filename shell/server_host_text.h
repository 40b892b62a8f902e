// SPDX-License-Identifier: Apache-2.0
// The server text of the connect dialog, the settings and the command line, checked once for
// all three: what does not name a server exactly as typed is refused with the reason, never
// cut or guessed at. UI thread.
#pragma once

#include <string>

constexpr int HOST_TEXT_CHARS = 59;  // what the server field and a history entry hold
constexpr int HOST_TEXT_SIZE = HOST_TEXT_CHARS + 1;

// The text without the blanks around it.
std::u16string trimmed_host_text(const std::u16string& text);
// Why the trimmed text names no server to connect to, in the user's words; empty when it
// names one.
std::u16string host_text_problem(const std::u16string& text);
// The trimmed text as the connection takes it; 0 (host empty) when it names no server.
int server_host_text(const std::u16string& text, char (&host)[HOST_TEXT_SIZE]);
