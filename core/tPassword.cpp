/*
 * Hashes and checks passwords in libsodium's Argon2 string format, initialising the library once
 * on first use. Stored values are sorted into empty, own hash, another $-prefixed format or clear
 * text, and hashes not made at the current cost limits are flagged for rehashing. The testing
 * switch lowers that cost to libsodium's minimum for hashing and the rehash check alike.
 */
#include "tPassword.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

std::atomic<bool> gminimal{false};

void initSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A throw leaves the once flag unset, so the next call tries the initialisation again.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

unsigned long long opsLimit() {
  return gminimal.load() ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

size_t memLimit() {
  return gminimal.load() ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A string libsodium's verifier understands; anything else is refused before it gets there.
bool isSodiumHash(std::string_view text) {
  // The length bound keeps the copy made for libsodium within its string size; argon2i hashes are
  // still accepted for checking.
  return text.size() < crypto_pwhash_STRBYTES && (startsWith(text, crypto_pwhash_argon2id_STRPREFIX) ||
                                                  startsWith(text, crypto_pwhash_argon2i_STRPREFIX));
}

}  // namespace

std::string hashPassword(std::string_view password) {
  initSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit(), memLimit(),
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("Password hashing failed");
  }
  return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
  if (!isSodiumHash(hash)) return false;
  initSodium();
  const std::string h(hash);  // the API wants a terminated string
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

bool isPasswordHash(std::string_view text) {
  // $argon2id$v=19$m=...,t=...,p=...$salt$hash
  const std::string_view prefix = crypto_pwhash_argon2id_STRPREFIX;
  return text.size() < crypto_pwhash_STRBYTES && startsWith(text, prefix) &&
         text.substr(prefix.size(), 2) == "v=" && std::count(text.begin(), text.end(), '$') == 5;
}

bool passwordNeedsRehash(std::string_view hash) {
  if (!isSodiumHash(hash)) return true;
  initSodium();
  const std::string h(hash);
  // Any nonzero result, whether the parameters differ from the current limits or the string cannot
  // be parsed, asks for a rehash.
  return crypto_pwhash_str_needs_rehash(h.c_str(), opsLimit(), memLimit()) != 0;
}

tStoredPassword classifyStoredPassword(std::string_view stored) {
  if (stored.empty()) return tStoredPassword::Empty;
  if (isPasswordHash(stored)) return tStoredPassword::Hash;
  // A $-prefixed value that is not an own hash is taken as a foreign hash, never as clear text.
  if (stored.front() == '$') return tStoredPassword::Foreign;
  return tStoredPassword::ClearText;
}

void wipeBytes(void* data, size_t size) {
  if (data && size) sodium_memzero(data, size);
}

void wipePassword(std::string& text) {
  // Zeroes the characters in place first, since clear only resets the length and leaves them in
  // the buffer.
  wipeBytes(text.data(), text.size());
  text.clear();
}

void setPasswordCostForTesting(bool minimal) {
  gminimal.store(minimal);
}
