// Every stored value, in memory. Loaded once when the client window is created, written
// back once at normal exit. Texts are UTF-16 as stored; each fits its field size
// (terminator included) given in the comments. A stored number outside its range (see the
// table in settings.cpp) loads as its default.
#pragma once

#include <string>

struct settings_record {
  int mousemove = 1;
  int autorecon = 0;
  int auto_connect = 0;  // value "auto"
  int showwait = 1;
  int scale_filter = 0;  // scaled views: 0 box filter, 1 nearest neighbour (slow devices)
  int allow_40bit = 1;   // 0: only 128-bit RC4 is offered (0..1)
  int autologon = 1;     // 1: a stored password also goes in the client info (0..1)
  int connect_timeout = 30;  // seconds each phase of the connection sequence may wait
  std::u16string startimage = u"start.gif";  // 256
  std::u16string host;                        // 120
  std::u16string userid;                      // 40
  std::u16string password;                    // 40, value "u2"; plain in memory only
  std::u16string history[15];                 // 60 each, hist0a the newest
};

extern settings_record settings;
extern int server_keyboard;  // value "language": 0 US International, 1 English (US), 2 Danish

// UI thread. Each opens the settings key once; save and reset write the registry file once.
// A file that cannot be read loads the defaults and is never written over. Save and reset
// return 0 when the file was not written, having said why on standard error.
void load_settings();
int save_settings();
int reset_settings();
