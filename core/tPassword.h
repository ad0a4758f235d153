#pragma once
// Password hashing for the user accounts: libsodium's crypto_pwhash_str
// (argon2id). Production uses the interactive cost; tests may switch to the
// minimum so that a suite with many logins stays quick.
#include <cstddef>
#include <string>
#include <string_view>

// Throws std::runtime_error when hashing fails (out of memory).
std::string hashPassword(std::string_view password);
// True when `hash` is a libsodium hash string (argon2id, or argon2i from older tools) of `password`.
bool verifyPassword(std::string_view hash, std::string_view password);
// True for a stored argon2id hash string (the form this program writes).
bool isPasswordHash(std::string_view text);
// True when a hash that verified should be replaced: another algorithm or another cost than today's.
bool passwordNeedsRehash(std::string_view hash);

// What a SysUser.password value of an older installation holds.
enum class tStoredPassword {
  Hash,       // argon2id: kept
  Foreign,    // starts with '$': another algorithm or a cut hash; never hashed as if it were the password
  Empty,      // empty or NULL: no password to hash
  ClearText,  // anything else: the password itself
};
tStoredPassword classifyStoredPassword(std::string_view stored);

// Overwrites a copy of a password so that it does not linger in memory (the optimiser cannot drop it).
void wipeBytes(void* data, size_t size);
void wipePassword(std::string& text);  // wiped, then emptied

void setPasswordCostForTesting(bool minimal);
