#pragma once
// The alarm sound: plays a WAV file in an endless loop until stopped. A second
// play while it plays changes nothing. The player is created at the first play,
// so that creating this object needs no audio device. Used on the
// user-interface thread only.
//
// Several sites share the one sound: each asks for it as a holder of its own,
// and it plays while any holder still wants it, so one site acknowledging its
// alarms does not hush another's. stop() ("Alarm Confirm", sound Off, leaving
// the console) ends it at once for every holder.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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

  // `holder` wants the sound (null: an anonymous holder); a holder asking twice is one holder.
  void play(const void* holder = nullptr);
  // `holder` no longer wants it; the sound ends when no holder is left.
  void release(const void* holder = nullptr);
  // Ends the sound at once, whoever wanted it.
  void stop();
  bool playing() const { return !fholders.empty(); }
  bool holds(const void* holder) const;

 private:
  void halt();

  std::filesystem::path fwav;
  tPlayerFactory ffactory;
  std::unique_ptr<tPlayer> fplayer;
  std::vector<const void*> fholders;  // a handful: one per site
};
