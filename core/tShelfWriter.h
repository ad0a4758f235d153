#pragma once
// Writes shelves to AlarmShelf without holding up the thread that shelved them. Shelving or
// unshelving a whole fleet, or its shelves running out together, touches tens of thousands of rows:
// written in one transaction that is over a hundred milliseconds during which the window neither
// paints nor answers, and the log's writers wait for the connection. Here every change is queued and
// written a slice per turn of the event loop, each slice its own short transaction. Changes are
// applied in the order they were made; what is still queued is written when this object ends, so a
// normal stop loses nothing (a crash loses at most the last turns' shelves, which then simply do not
// survive the restart).
#include <QTimer>
#include <cstddef>
#include <deque>
#include <vector>

#include "tShelfStore.h"

class tShelfWriter {
 public:
  static constexpr size_t kSlice = 2048;  // rows per transaction: a few milliseconds

  explicit tShelfWriter(tShelfStore& store);
  ~tShelfWriter();
  tShelfWriter(const tShelfWriter&) = delete;
  tShelfWriter& operator=(const tShelfWriter&) = delete;

  // A change of up to a slice is written at once when nothing is queued (an operator's shelve is on
  // disk before the call returns, as it always was); a larger one, or one behind queued work, is queued.
  void save(std::vector<tShelfRecord> records);
  void remove(std::vector<tShelfRecord> records);
  // Always queued: shelves running out one by one in a single check become one operation.
  void removeSoon(tShelfRecord record);
  // Writes everything queued now.
  void flush();
  // Rows still to be written.
  size_t pending() const;

 private:
  enum class Kind { Save, Remove };
  struct Op {
    Kind kind;
    std::vector<tShelfRecord> records;
    size_t written = 0;
  };
  void queue(Kind kind, std::vector<tShelfRecord> records, bool soon);
  void writeSlice();

  tShelfStore& fstore;
  std::deque<Op> fops;
  QTimer ftimer;
};
