// SPDX-License-Identifier: Apache-2.0
// Trust on first use of the servers' keys. Standard security cannot prove who a server is,
// so the key a host:port showed the first time is remembered and a different one later is
// refused unless the user (or --accept-server-key) deliberately takes it.
//
// The keys are kept as SHA-256 fingerprints in the file "known_servers" beside the
// registry file, one "host:port fingerprint-hex" line per server, rewritten whole through
// an exclusively created temporary file (mode 0600), synced and renamed over it. A file that
// cannot be read whole, is not a regular file, or that another user could have written is
// not trusted and never rewritten: while it is so, only refusals come out of it.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum server_key_result : int {
  SERVER_KEY_KNOWN = 0,      // the stored fingerprint matches
  SERVER_KEY_FIRST_USE = 1,  // nothing is stored for this host:port (nothing stored now)
  SERVER_KEY_CHANGED = 2,    // another fingerprint is stored (left as it is)
  SERVER_KEY_REPLACED = 3,   // another was stored and accept_changed replaced it
  SERVER_KEY_UNUSABLE = 4,   // the file cannot be trusted (see above): nothing is known
};

// The file's path: "known_servers" in the registry file's directory.
std::string known_servers_file();
// SHA-256 over the 4 exponent bytes and the n modulus bytes, little-endian as the wire
// carries them: 64 lower-case hex digits (the stored form).
std::string fingerprint_hex(const uint8_t* modulus, size_t n, const uint8_t exponent[4]);
// The same digest as the user sees it: pairs of upper-case hex digits joined by colons.
std::u16string fingerprint_text(const uint8_t* modulus, size_t n, const uint8_t exponent[4]);
// The stored fingerprint (lower-case hex) of host:port, the host in any case; empty when
// none or when the file cannot be trusted.
std::string stored_fingerprint(const char* host, int port);
// Compares the key with what is stored for host:port. With accept_changed a different
// stored fingerprint is replaced (SERVER_KEY_REPLACED, or SERVER_KEY_CHANGED when the file
// could not be written); otherwise nothing is written.
int server_key_check(const char* host, int port, const uint8_t* modulus, size_t n,
                     const uint8_t exponent[4], int accept_changed);
// Stores (or replaces) the fingerprint of host:port. 1 when the file was written; else 0
// with why not in *failure (when given), in words.
int store(const char* host, int port, const uint8_t* modulus, size_t n,
          const uint8_t exponent[4], std::string* failure = nullptr);
// The connection duty, as each attempt starts: --accept-server-key holds for the run's
// first attempt only (the connection the user asked for), never for a later one.
void server_key_attempt_begins();

// The session's server_key callback (owner_events.server_key) for the server of the
// current connection (the session's peer host and port); 1 to go on, 0 to refuse the key.
int trust_server_key(const uint8_t* modulus, size_t n, const uint8_t exponent[4]);
// The decision itself. ask = 1 (a window): a first use shows the fingerprint and asks
// (Yes stores it); a changed key shows both fingerprints, warns that someone may be in the
// middle and asks with No as the default (Yes replaces it). ask = 0 (headless): a first
// use is stored and accepted; a changed key is refused, the reason goes to standard error
// and the program ends with exit status 3. A key that could not be stored is accepted and
// the user told why. While the file cannot be trusted every key is refused with the
// reason (headless: exit status 3). --accept-server-key replaces a
// changed key without asking at the first key check of the run and is used up by it,
// whatever it found: a reconnection never replaces a stored key by itself.
int trust_server_key_for(int ask, const char* host, int port, const uint8_t* modulus,
                         size_t n, const uint8_t exponent[4]);
