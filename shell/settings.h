// SPDX-License-Identifier: Apache-2.0
// Every stored value, in memory. Loaded once when the client window is created, written
// back once at normal exit. Texts are UTF-16 as stored; each fits its field size
// (terminator included) given in the comments. A stored number outside its range (see the
// table in settings.cpp) loads as its default.
#pragma once

#include <string>

constexpr int HISTORY_ENTRIES = 15;

struct settings_record {
  int mousemove = 1;
  int autorecon = 0;
  int auto_connect = 0;  // value "auto"
  int showwait = 1;
  int scale_filter = 0;  // scaled views: 0 box filter, 1 nearest neighbour (slow devices)
  int allow_40bit = 1;   // 0: only 128-bit RC4 is offered (0..1)
  int autologon = 1;     // 1: a stored password also goes in the client info (0..1)
  int connect_timeout = 30;  // seconds each phase of the connection sequence may wait
  int depth = 8;             // bits per pixel a connection offers: 8, 15, 16 or 24
  std::u16string startimage = u"start.gif";  // 256
  // The desktop size a connection asks for: "WxH" or "window" (another text reads as the
  // default).
  std::u16string desktop_size = u"800x600";  // 40
  std::u16string host;                        // 120
  // The user name and password of `host`, the server of the next connection; stored as
  // "userid" and "u2" and in host's history entry.
  std::u16string userid;                      // 40
  std::u16string password;                    // 40, value "u2"; plain in memory only
  std::u16string history[HISTORY_ENTRIES];    // 60 each, hist0a the newest
  // Each entry's own user name ("hist0u"...) and password ("hist0p"..., sealed): used for
  // that server only, and moved with its entry.
  std::u16string history_user[HISTORY_ENTRIES];      // 40 each
  std::u16string history_password[HISTORY_ENTRIES];  // 40 each
};

extern settings_record settings;  // loaded at start, saved at exit
extern int server_keyboard;  // value "language": 0 US International, 1 English (US), 2 Danish

// UI thread. Each opens the settings key once; save and reset write the registry file once.
// A file that cannot be read loads the defaults and is never written over. Save and reset
// return 0 when the file was not written, having said why on standard error.
// Loading gives host's history entry the values of old ("userid", "u2"), so a file of an
// older version hands its one user name and password to the server last used; saving
// writes the current ones back to both. A loaded password makes the process hold secrets.
void load_settings();
int save_settings();
int reset_settings();
// The history entry that names host (ignoring case), or -1; an empty host names none.
int history_find(const std::u16string& host);
// settings.userid and settings.password go into host's history entry (when it has one).
void keep_logon_with_server();
