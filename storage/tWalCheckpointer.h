#pragma once
// Copies the write-ahead log back into the database file on a thread of its own, so that the
// thread that writes an event row never waits for the disk syncs a checkpoint makes. The writing
// connection turns its own automatic checkpoints off and calls poke() after a commit that left
// the log long; the thread then runs a passive checkpoint over its own connection (readers and
// the writer go on meanwhile). A checkpoint that cannot run now is tried again at the next poke
// and at least every few seconds.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tSqlite.h"

class tWalCheckpointer {
 public:
  explicit tWalCheckpointer(const std::string& path);  // throws tDbError when the file cannot be opened
  ~tWalCheckpointer();
  tWalCheckpointer(const tWalCheckpointer&) = delete;
  tWalCheckpointer& operator=(const tWalCheckpointer&) = delete;

  void poke();
  int64_t checkpoints() const;  // checkpoints run so far

 private:
  void run();

  tSqliteDb fdb;
  mutable std::mutex fmutex;
  std::condition_variable fwake;
  bool fpoked = false;
  bool fstop = false;
  int64_t fcount = 0;
  std::thread fthread;
};
