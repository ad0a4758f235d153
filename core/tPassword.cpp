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
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

}  // namespace

std::string hashPassword(std::string_view password) {
  initSodium();
  const bool minimal = gminimal.load();
  const unsigned long long ops = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) !=
      0) {
    throw std::runtime_error("Password hashing failed");
  }
  return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
  if (!isPasswordHash(hash)) return false;
  initSodium();
  const std::string h(hash);  // the API wants a terminated string
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

bool isPasswordHash(std::string_view text) {
  // $argon2id$v=19$m=...,t=...,p=...$salt$hash
  const std::string_view prefix = crypto_pwhash_argon2id_STRPREFIX;
  return text.size() < crypto_pwhash_STRBYTES && text.substr(0, prefix.size()) == prefix &&
         text.substr(prefix.size(), 2) == "v=" && std::count(text.begin(), text.end(), '$') == 5;
}

void setPasswordCostForTesting(bool minimal) {
  gminimal.store(minimal);
}
