#pragma once
// The alarm sound: plays a WAV file in an endless loop until stopped. A second
// play while it plays changes nothing. The player is created at the first play,
// so that creating this object needs no audio device. Used on the
// user-interface thread only.
#include <filesystem>
#include <functional>
#include <memory>

class tAlarmSound {
 public:
  // What actually makes the sound; the default one is a looping QSoundEffect.
  class tPlayer {
   public:
    virtual ~tPlayer() = default;
    virtual void start() = 0;
    virtual void halt() = 0;
  };
  using tPlayerFactory = std::function<std::unique_ptr<tPlayer>(const std::filesystem::path& wav)>;

  explicit tAlarmSound(std::filesystem::path wav);
  tAlarmSound(std::filesystem::path wav, tPlayerFactory factory);
  ~tAlarmSound();  // stops a playing sound
  tAlarmSound(const tAlarmSound&) = delete;
  tAlarmSound& operator=(const tAlarmSound&) = delete;

  void play();
  void stop();
  bool playing() const { return fplay; }

 private:
  std::filesystem::path fwav;
  tPlayerFactory ffactory;
  std::unique_ptr<tPlayer> fplayer;
  bool fplay = false;
};
