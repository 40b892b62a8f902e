// SPDX-License-Identifier: Apache-2.0
// Password protection: AES-256-GCM under a random 32-byte device key kept in "device.key"
// (mode 0600) beside the registry file, trusted only while it is ours and exactly that. A
// sealed value is: version byte, 12-byte nonce, ciphertext, 16-byte tag; the version byte
// is authenticated too.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint8_t SEAL_VERSION = 1;
constexpr size_t KEY_SIZE = 32, NONCE_SIZE = 12, TAG_SIZE = 16;

std::string device_key_file() {
  const std::string& reg = registry_file();
  size_t slash = reg.rfind('/');
  return (slash == std::string::npos ? std::string() : reg.substr(0, slash + 1)) + "device.key";
}

// The key is trusted only as we make it: a regular file of ours, mode 0600, exactly 32
// bytes. Anything else (a link, someone else's file, a short one) is not read.
int key_file_usable(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0600 && st.st_size == static_cast<off_t>(KEY_SIZE);
}

// 1 with the key; 0 when the file is missing (*exists 0) or not usable (*exists 1).
int read_key(const std::string& path, uint8_t* key, int* exists) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  *exists = fd >= 0 || errno != ENOENT;
  if (fd < 0) return 0;
  uint8_t extra;
  int ok = key_file_usable(fd) && read(fd, key, KEY_SIZE) == static_cast<ssize_t>(KEY_SIZE) &&
           read(fd, &extra, 1) == 0;
  close(fd);
  if (!ok) OPENSSL_cleanse(key, KEY_SIZE);
  return ok;
}

// Creates the key file once; a concurrent creator wins and its key is read instead. A key
// file that is there but not usable is refused, never replaced: the password it sealed
// stays as it is.
int device_key(uint8_t* key, int create) {
  std::string path = device_key_file();
  int exists = 0;
  if (read_key(path, key, &exists)) return 1;
  if (exists || !create) return 0;
  make_parent_directories(path);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? read_key(path, key, &exists) : 0;
  // The mode is set whatever the umask, so the read check above accepts our own file.
  int ok = fchmod(fd, 0600) == 0 && RAND_bytes(key, KEY_SIZE) == 1 &&
           write(fd, key, KEY_SIZE) == static_cast<ssize_t>(KEY_SIZE) && fsync(fd) == 0;
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    OPENSSL_cleanse(key, KEY_SIZE);
  }
  return ok;
}

// One GCM pass; encrypt = 1 seals (tag out), 0 opens (tag in, checked).
int gcm(int encrypt, const uint8_t* key, const uint8_t* nonce, const uint8_t* in, size_t length,
        uint8_t* out, uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return 0;
  int n = 0, ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce, encrypt) == 1;
  ok = ok && EVP_CipherUpdate(ctx, nullptr, &n, &SEAL_VERSION, 1) == 1;
  if (ok && length) ok = EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(length)) == 1;
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) == 1;
  ok = ok && EVP_CipherFinal_ex(ctx, out + length, &n) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

int protect_data(const std::string& plain, std::string* sealed) {
  if (!sealed) return 0;
  sealed->clear();
  uint8_t key[KEY_SIZE];
  if (plain.size() > (1u << 30) || !device_key(key, 1)) return 0;
  std::string out(1 + NONCE_SIZE + plain.size() + TAG_SIZE, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out.data());
  bytes[0] = SEAL_VERSION;
  int ok = RAND_bytes(bytes + 1, NONCE_SIZE) == 1 &&
           gcm(1, key, bytes + 1, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
               bytes + 1 + NONCE_SIZE, bytes + 1 + NONCE_SIZE + plain.size());
  OPENSSL_cleanse(key, sizeof key);
  if (ok) *sealed = std::move(out);
  return ok;
}

int unprotect_data(const std::string& sealed, std::string* plain) {
  if (!plain) return 0;
  plain->clear();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sealed.data());
  if (sealed.size() < 1 + NONCE_SIZE + TAG_SIZE || bytes[0] != SEAL_VERSION) return 0;
  size_t length = sealed.size() - 1 - NONCE_SIZE - TAG_SIZE;
  uint8_t key[KEY_SIZE], tag[TAG_SIZE];
  if (!device_key(key, 0)) return 0;
  std::memcpy(tag, bytes + 1 + NONCE_SIZE + length, TAG_SIZE);
  std::string out(length, '\0');
  int ok = gcm(0, key, bytes + 1, bytes + 1 + NONCE_SIZE, length,
               reinterpret_cast<uint8_t*>(out.data()), tag);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return 0;
  }
  *plain = std::move(out);
  return 1;
}

// Process-wide, as the password's bytes also pass through strings, dialog fields and
// OpenSSL's buffers that no single madvise could cover.
void hold_secrets() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
