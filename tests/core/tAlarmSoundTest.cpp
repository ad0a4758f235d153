/*
 * Tests how the alarm sound drives its player, using a fake player whose starts and halts are
 * counted in a tCounts the test owns. The factory is first called on the first play, and that
 * player is reused after stops. play is counted once while the sound is already playing, stop
 * halts only a sounding player, and destruction halts one that is still playing. Holders are told
 * apart by pointer address: the sound keeps playing while any holder remains, and stop drops every
 * holder.
 */
#include <gtest/gtest.h>

#include "tAlarmSound.h"

namespace {

// Every fake player writes to the same counts, so the totals cover all players and are still there
// after a player is destroyed.
struct tCounts {
  int created = 0;
  int started = 0;
  int halted = 0;
  bool sounding = false;
};

class tFakePlayer : public tAlarmSound::tPlayer {
 public:
  // Holds a reference, so the tCounts must outlive the player; each test declares it before the
  // sound.
  explicit tFakePlayer(tCounts& c) : fc(c) {}
  void start() override {
    ++fc.started;
    fc.sounding = true;
  }
  void halt() override {
    ++fc.halted;
    fc.sounding = false;
  }

 private:
  tCounts& fc;
};

// Captures the counts by reference and records the path of the wav file asked for when seen is not
// null.
tAlarmSound::tPlayerFactory fakeFactory(tCounts& c, std::filesystem::path* seen = nullptr) {
  return [&c, seen](const std::filesystem::path& wav) {
    ++c.created;
    if (seen) *seen = wav;
    return std::make_unique<tFakePlayer>(c);
  };
}

TEST(tAlarmSound, PlayTwiceStopOnceLeavesNothingPlaying) {
  tCounts c;
  std::filesystem::path seen;
  tAlarmSound sound("work/ALARM.wav", fakeFactory(c, &seen));
  EXPECT_EQ(c.created, 0) << "no player before the first alarm";
  sound.play();
  sound.play();
  EXPECT_TRUE(sound.playing());
  EXPECT_EQ(c.started, 1) << "a second alarm never restarts the sound";
  EXPECT_EQ(seen, "work/ALARM.wav");
  sound.stop();
  EXPECT_FALSE(sound.playing());
  EXPECT_FALSE(c.sounding);
  // A second stop finds nothing sounding and halts nothing.
  sound.stop();
  EXPECT_EQ(c.halted, 1);
  sound.play();
  EXPECT_TRUE(c.sounding);
  // Playing after a stop reuses the first player instead of making another.
  EXPECT_EQ(c.created, 1);
}

TEST(tAlarmSound, DestructionStopsAPlayingSound) {
  tCounts c;
  {
    tAlarmSound sound("ALARM.wav", fakeFactory(c));
    sound.play();
  }
  EXPECT_FALSE(c.sounding);
  EXPECT_EQ(c.halted, 1);
  { tAlarmSound quiet("ALARM.wav", fakeFactory(c)); }
  EXPECT_EQ(c.halted, 1);
}

// Two sites share the sound: it plays while either still wants it, once, and stop() ends it for both.
TEST(tAlarmSound, PlaysWhileAnyHolderWantsItAndStopEndsItForAll) {
  tCounts c;
  tAlarmSound sound("ALARM.wav", fakeFactory(c));
  // Both hold the value 0 but are separate objects; holders are keyed by address, so these count
  // as two holders.
  const int siteA = 0, siteB = 0;
  sound.play(&siteA);
  sound.play(&siteB);
  sound.play(&siteB);
  EXPECT_EQ(c.started, 1) << "a second holder never restarts the sound";
  sound.release(&siteB);
  EXPECT_TRUE(c.sounding) << "site A still wants it";
  EXPECT_TRUE(sound.holds(&siteA));
  EXPECT_FALSE(sound.holds(&siteB));
  // Releasing a pointer that is no longer held leaves the sound as it was.
  sound.release(&siteB);  // not a holder any more: changes nothing
  EXPECT_TRUE(c.sounding);
  sound.release(&siteA);
  EXPECT_FALSE(c.sounding);
  EXPECT_EQ(c.halted, 1);

  sound.play(&siteA);
  sound.play(&siteB);
  sound.stop();
  EXPECT_FALSE(sound.playing());
  EXPECT_FALSE(c.sounding);
  EXPECT_FALSE(sound.holds(&siteA));
  sound.release(&siteA);
  // The one halt came from stop, which also dropped site A, so releasing A afterwards halts
  // nothing.
  EXPECT_EQ(c.halted, 2) << "nothing left to halt after a stop";
  sound.play(&siteB);
  EXPECT_TRUE(c.sounding) << "a holder asking again after a stop is heard";
}

}  // namespace
