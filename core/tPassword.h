#pragma once
// Password hashing for the user accounts: libsodium's crypto_pwhash_str
// (argon2id). Production uses the interactive cost; tests may switch to the
// minimum so that a suite with many logins stays quick.
#include <string>
#include <string_view>

// Throws std::runtime_error when hashing fails (out of memory).
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);
// True for a stored argon2id hash string (anything else in SysUser.password is legacy clear text).
bool isPasswordHash(std::string_view text);
void setPasswordCostForTesting(bool minimal);
