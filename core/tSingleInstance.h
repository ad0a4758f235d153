#pragma once
// The single-instance guard: one copy of the program per user. The identity
// is a name ("QELSYSSoftx"); the guard is an exclusive lock on a per-user file
// named after it, held for the object's lifetime and released by the system
// when the process ends, however it ends.
#include <string>

class tSingleInstance {
 public:
  explicit tSingleInstance(const std::string& name);
  ~tSingleInstance();
  tSingleInstance(const tSingleInstance&) = delete;
  tSingleInstance& operator=(const tSingleInstance&) = delete;

  // False when another holder of the same name exists (or the lock file cannot be used).
  bool acquired() const { return ffd >= 0; }

 private:
  int ffd = -1;
};
