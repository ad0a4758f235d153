#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tNotifier.h"

namespace {

// Records what reaches it: 'd' an ordinary delivery, 'q' a quiet one, 'r' a release.
struct tRecordingSink : tNotifySink {
  void deliver(const tNotification& n) override { add('d', n.code); }
  void deliverQuiet(const tNotification& n) override { add('q', n.code); }
  void release() override { add('r', 0); }
  void add(char what, uint16_t code) {
    std::lock_guard g(fm);
    flog.push_back(what + std::to_string(code));
  }
  std::vector<std::string> log() {
    std::lock_guard g(fm);
    return flog;
  }
  std::mutex fm;
  std::vector<std::string> flog;
};

// A sink that knows nothing of runs: every notification is an ordinary delivery.
struct tPlainSink : tNotifySink {
  void deliver(const tNotification& n) override { codes.push_back(n.code); }
  std::vector<uint16_t> codes;
};

using Log = std::vector<std::string>;

TEST(NotifierRun, PostsOfARunAreQuietAndReleasedOnceAtItsEnd) {
  tNotifier notifier;
  auto main = std::make_shared<tRecordingSink>();
  auto dialog = std::make_shared<tRecordingSink>();
  notifier.setReceiver(tReceiver::Main, main);
  notifier.setReceiver(tReceiver::Dialog, dialog);
  notifier.post(tReceiver::Main, 1, 0, 0);
  {
    tNotifier::tRun run(notifier);
    notifier.post(tReceiver::Main, 2, 0, 0);
    {
      tNotifier::tRun inner(notifier);  // nested: the outer run releases
      notifier.post(tReceiver::Main, 3, 0, 0);
    }
    notifier.post(tReceiver::Main, 4, 0, 0);
    EXPECT_EQ(main->log(), (Log{"d1", "q2", "q3", "q4"})) << "nothing released inside the run";
  }
  notifier.post(tReceiver::Main, 5, 0, 0);
  EXPECT_EQ(main->log(), (Log{"d1", "q2", "q3", "q4", "r0", "d5"}));
  EXPECT_EQ(dialog->log(), Log{}) << "a receiver the run did not post to is not released";
}

TEST(NotifierRun, OnlyTheRunningThreadIsHeld) {
  tNotifier notifier;
  auto main = std::make_shared<tRecordingSink>();
  notifier.setReceiver(tReceiver::Main, main);
  {
    tNotifier::tRun run(notifier);
    std::thread other([&] { notifier.post(tReceiver::Main, 7, 0, 0); });
    other.join();
    EXPECT_EQ(main->log(), (Log{"d7"}));
  }
  EXPECT_EQ(main->log(), (Log{"d7"})) << "no release for a run that posted nothing";
}

TEST(NotifierRun, SinksWithoutRunsGetEveryNotificationInOrder) {
  tNotifier notifier;
  auto plain = std::make_shared<tPlainSink>();
  notifier.setReceiver(tReceiver::Dialog, plain);
  {
    tNotifier::tRun run(notifier);
    for (uint16_t c : {3, 1, 2}) notifier.post(tReceiver::Dialog, c, 0, 0);
  }
  EXPECT_EQ(plain->codes, (std::vector<uint16_t>{3, 1, 2}));
  EXPECT_FALSE(notifier.post(tReceiver::Main, 9, 0, 0)) << "no receiver: dropped";
}

TEST(NotifierRun, AReplacedSinkIsReleased) {
  tNotifier notifier;
  auto first = std::make_shared<tRecordingSink>();
  notifier.setReceiver(tReceiver::Main, first);
  tNotifier::tRun run(notifier);
  notifier.post(tReceiver::Main, 1, 0, 0);
  notifier.setReceiver(tReceiver::Main, std::make_shared<tRecordingSink>());
  EXPECT_EQ(first->log(), (Log{"q1", "r0"}));
}

TEST(NotifierMerge, EqualStateKindsWaitOnceWhenTheConsumerReportsTakes) {
  tNotifier notifier;
  auto plain = std::make_shared<tPlainSink>();
  notifier.setReceiver(tReceiver::Main, plain);
  // Until the consumer reports a take, every post is queued.
  notifier.post(tReceiver::Main, NTF_STATUS_CHANGED, 1, 0);
  notifier.post(tReceiver::Main, NTF_STATUS_CHANGED, 1, 0);
  EXPECT_EQ(plain->codes.size(), 2u);
  notifier.taken(tReceiver::Main, {NTF_STATUS_CHANGED, 1, 0});
  plain->codes.clear();

  struct Case {
    uint16_t code;
    uint64_t w;
    size_t queued;  // of two equal posts
  };
  const Case cases[] = {
      {NTF_STATUS_CHANGED, 1, 1}, {NTF_CARD_PRESENT, 1, 1}, {NTF_POC_VALUES, 1, 1},
      {NTF_STATUS_CHANGED, 2, 1}, {NTF_BOX_OFF, 1, 2},      {NTF_BOX_ON, 1, 2},
      {NTF_POW_C_ALARM, 1, 2},    {NTF_SERVER_LINK, 0, 2},
  };
  for (const Case& c : cases) {
    plain->codes.clear();
    EXPECT_TRUE(notifier.post(tReceiver::Main, c.code, c.w, 0));
    EXPECT_TRUE(notifier.post(tReceiver::Main, c.code, c.w, 0)) << "merged counts as posted";
    EXPECT_EQ(plain->codes.size(), c.queued) << std::hex << c.code << " " << c.w;
  }
  EXPECT_EQ(notifier.pendingMerged(tReceiver::Main), 4u);
  // Taken: the next one is queued again; the others stay merged.
  notifier.taken(tReceiver::Main, {NTF_STATUS_CHANGED, 1, 0});
  plain->codes.clear();
  notifier.post(tReceiver::Main, NTF_STATUS_CHANGED, 1, 0);
  notifier.post(tReceiver::Main, NTF_CARD_PRESENT, 1, 0);
  EXPECT_EQ(plain->codes, (std::vector<uint16_t>{NTF_STATUS_CHANGED}));
  // A new sink holds nothing: nothing is merged into what the old one had, until it reports takes.
  auto fresh = std::make_shared<tPlainSink>();
  notifier.setReceiver(tReceiver::Main, fresh);
  EXPECT_EQ(notifier.pendingMerged(tReceiver::Main), 0u);
  notifier.post(tReceiver::Main, NTF_CARD_PRESENT, 1, 0);
  notifier.post(tReceiver::Main, NTF_CARD_PRESENT, 1, 0);
  EXPECT_EQ(fresh->codes.size(), 2u);
}

// Devices' keys are kept in a table by handle and any other in a set; which handles the table holds
// depends on the first posted while nothing waits. Whatever the order, each key waits once, is
// queued again once taken, and nothing is left behind to swallow a later post.
TEST(NotifierMerge, EachKeyWaitsOnceWhereverItIsKept) {
  tNotifier notifier;
  auto plain = std::make_shared<tPlainSink>();
  notifier.setReceiver(tReceiver::Main, plain);
  notifier.taken(tReceiver::Main, tNotification{NTF_SERVER_LINK, 0, 0});  // the consumer reports takes
  const uint64_t far = uint64_t{1} << 40;
  const std::vector<tNotification> keys = {
      {NTF_POC_VALUES, 5, 0},     {NTF_POC_VALUES, 5 + 200000, 0}, {NTF_POC_VALUES, far, 0},
      {NTF_STATUS_CHANGED, 5, 0}, {NTF_STATUS_CHANGED, 5, 7},      {NTF_CARD_PRESENT, far + 1, 0},
      {NTF_POC_VALUES, 0, 0},     {NTF_CARD_PRESENT, 40000, 0},
  };
  for (size_t round = 0; round < keys.size(); ++round) {
    // Each round starts with another key, and takes them back in another order.
    std::vector<tNotification> order = keys;
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(round), order.end());
    plain->codes.clear();
    for (const tNotification& k : order) {
      notifier.post(tReceiver::Main, k.code, k.wParam, k.lParam);
      notifier.post(tReceiver::Main, k.code, k.wParam, k.lParam);
    }
    EXPECT_EQ(plain->codes.size(), keys.size()) << "round " << round;
    EXPECT_EQ(notifier.pendingMerged(tReceiver::Main), keys.size()) << "round " << round;
    std::reverse(order.begin(), order.end());
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(round / 2), order.end());
    for (const tNotification& k : order) notifier.taken(tReceiver::Main, k);
    EXPECT_EQ(notifier.pendingMerged(tReceiver::Main), 0u) << "round " << round;
  }
  // A key kept in the set while it waits stays there until taken, even when the table moves on to
  // take its handle in: taken from the table instead, it would stay behind and swallow its next post.
  const tNotification a{NTF_POC_VALUES, 10, 0}, x{NTF_POC_VALUES, 200010, 0}, z{NTF_POC_VALUES, 201010, 0};
  plain->codes.clear();
  notifier.post(tReceiver::Main, a.code, a.wParam, a.lParam);
  notifier.post(tReceiver::Main, x.code, x.wParam, x.lParam);  // beyond a's table: in the set
  notifier.taken(tReceiver::Main, a);                          // nothing left in the table
  notifier.post(tReceiver::Main, z.code, z.wParam, z.lParam);
  notifier.taken(tReceiver::Main, x);
  notifier.taken(tReceiver::Main, z);
  EXPECT_EQ(notifier.pendingMerged(tReceiver::Main), 0u);
  for (const tNotification& k : {a, x, x, a}) notifier.post(tReceiver::Main, k.code, k.wParam, k.lParam);
  EXPECT_EQ(plain->codes.size(), 5u) << "a, x and z once each, then a and x once more";
  notifier.taken(tReceiver::Main, a);
  notifier.taken(tReceiver::Main, x);

  // Taken in part: what was taken is queued again, the rest still merges.
  for (const tNotification& k : keys) notifier.post(tReceiver::Main, k.code, k.wParam, k.lParam);
  notifier.taken(tReceiver::Main, std::span<const tNotification>(keys.data(), 4));
  plain->codes.clear();
  for (const tNotification& k : keys) notifier.post(tReceiver::Main, k.code, k.wParam, k.lParam);
  EXPECT_EQ(plain->codes.size(), 4u);
}

}  // namespace
