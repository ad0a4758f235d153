#pragma once
// The single-instance guard: one copy of the program per user. The identity
// is a name ("QELSYSSoftx"); the guard is an exclusive lock on a per-user file
// named after it, held for the object's lifetime and released by the system
// when the process ends, however it ends.
//
// The file lives in XDG_RUNTIME_DIR, or without one in a folder of its own under
// `sharedBase` (/tmp) that only the user can enter. A lock file or folder that
// another user made, that others can open, or that is a link, is not used: the
// guard is then Unusable with a text saying why, which is not the same as finding
// another copy running.
#include <filesystem>
#include <string>

class tSingleInstance {
 public:
  enum class tState { Acquired, Running, Unusable };

  explicit tSingleInstance(const std::string& name, const std::filesystem::path& sharedBase = "/tmp");
  ~tSingleInstance();
  tSingleInstance(const tSingleInstance&) = delete;
  tSingleInstance& operator=(const tSingleInstance&) = delete;

  bool acquired() const { return fstate == tState::Acquired; }
  tState state() const { return fstate; }
  // For Unusable: "Cannot use the lock file <path>: <reason>".
  const std::string& error() const { return ferror; }
  const std::filesystem::path& path() const { return fpath; }

 private:
  void take(int folder, const std::string& file);
  void refuse(const std::string& reason);

  int ffd = -1;
  tState fstate = tState::Unusable;
  std::filesystem::path fpath;
  std::string ferror;
};
