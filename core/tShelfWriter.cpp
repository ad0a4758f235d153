/*
 * Queues shelf saves and removals and writes them to the store in slices of at most kSlice rows,
 * one slice per timer tick. Small changes with nothing queued go straight to the store. Otherwise
 * they join a deque of operations kept in call order, and writeSlice drains the front one. The
 * timer runs only while the deque holds work, and flush and the destructor drain whatever is left.
 */
#include "tShelfWriter.h"

#include <algorithm>
#include <iterator>
#include <span>

tShelfWriter::tShelfWriter(tShelfStore& store) : fstore(store) {
  // With an interval of 0 the timer fires each time the event loop has handled its pending events,
  // so the window gets a turn between slices.
  ftimer.setInterval(0);
  QObject::connect(&ftimer, &QTimer::timeout, [this] { writeSlice(); });
}

tShelfWriter::~tShelfWriter() {
  flush();
}

void tShelfWriter::save(std::vector<tShelfRecord> records) {
  queue(Kind::Save, std::move(records), false);
}

void tShelfWriter::remove(std::vector<tShelfRecord> records) {
  queue(Kind::Remove, std::move(records), false);
}

void tShelfWriter::removeSoon(tShelfRecord record) {
  queue(Kind::Remove, {std::move(record)}, true);
}

void tShelfWriter::queue(Kind kind, std::vector<tShelfRecord> records, bool soon) {
  if (records.empty()) return;
  // The direct write is allowed only with an empty queue; writing past queued work would change
  // the order of changes.
  if (!soon && fops.empty() && records.size() <= kSlice) {
    // A failure is reported by the store; the shelves in memory still hold for this run.
    if (kind == Kind::Save)
      fstore.save(records);
    else
      fstore.remove(records);
    return;
  }
  // A change of the same kind as the last queued one joins it, so many removeSoon calls in one
  // check make one operation; its written offset stays valid because records are only appended.
  if (!fops.empty() && fops.back().kind == kind) {
    auto& into = fops.back().records;
    into.insert(into.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  } else {
    fops.push_back({kind, std::move(records)});
  }
  if (!ftimer.isActive()) ftimer.start();
}

void tShelfWriter::writeSlice() {
  if (fops.empty()) {
    ftimer.stop();
    return;
  }
  Op& op = fops.front();
  // For an operation of 5000 records the slices are 2048, 2048 and 904; written marks where the
  // next slice starts.
  const size_t n = std::min(kSlice, op.records.size() - op.written);
  const std::span<const tShelfRecord> slice(op.records.data() + op.written, n);
  // A failure is reported by the store; the shelves in memory still hold for this run.
  if (op.kind == Kind::Save)
    fstore.save(slice);
  else
    fstore.remove(slice);
  op.written += n;
  if (op.written == op.records.size()) fops.pop_front();
  // The timer stops as soon as nothing is left, so an idle writer costs no ticks.
  if (fops.empty()) ftimer.stop();
}

// Runs every slice at once on the calling thread; the destructor relies on it so that queued
// shelves reach the store.
void tShelfWriter::flush() {
  while (!fops.empty()) writeSlice();
}

size_t tShelfWriter::pending() const {
  size_t n = 0;
  for (const Op& op : fops) n += op.records.size() - op.written;
  return n;
}
