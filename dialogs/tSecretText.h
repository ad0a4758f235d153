#pragma once
// A password as typed, held as UTF-8 bytes only for as long as it is checked or hashed: the bytes (and
// the conversion buffer they came through) are wiped, not just freed.
#include <QString>
#include <string>
#include <string_view>

class tSecretText {
 public:
  explicit tSecretText(const QString& typed);
  ~tSecretText();
  tSecretText(const tSecretText&) = delete;
  tSecretText& operator=(const tSecretText&) = delete;

  std::string_view view() const { return fbytes; }
  bool empty() const { return fbytes.empty(); }

 private:
  std::string fbytes;
};
