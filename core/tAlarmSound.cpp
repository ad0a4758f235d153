/*
 * Keeps a list of holder pointers and drives one looping player from it. The player starts when
 * the list goes from empty to one holder, and it halts when release or stop empties the list. The
 * factory makes the player on the first play, and that player is reused afterwards; the default
 * player loops the WAV through a QSoundEffect.
 */
#include "tAlarmSound.h"

#include <QSoundEffect>
#include <QUrl>
#include <algorithm>

namespace {

class tSoundEffectPlayer : public tAlarmSound::tPlayer {
 public:
  explicit tSoundEffectPlayer(const std::filesystem::path& wav) {
    std::error_code ec;
    // If the path cannot be made absolute, the path is used as given.
    const std::filesystem::path full = std::filesystem::absolute(wav, ec);
    feffect.setSource(QUrl::fromLocalFile(QString::fromStdString((ec ? wav : full).string())));
    feffect.setLoopCount(QSoundEffect::Infinite);
  }
  void start() override { feffect.play(); }
  void halt() override { feffect.stop(); }

 private:
  QSoundEffect feffect;
};

}  // namespace

tAlarmSound::tAlarmSound(std::filesystem::path wav)
    : tAlarmSound(std::move(wav),
                  [](const std::filesystem::path& p) { return std::make_unique<tSoundEffectPlayer>(p); }) {}

tAlarmSound::tAlarmSound(std::filesystem::path wav, tPlayerFactory factory)
    : fwav(std::move(wav)), ffactory(std::move(factory)) {}

tAlarmSound::~tAlarmSound() {
  stop();
}

bool tAlarmSound::holds(const void* holder) const {
  return std::find(fholders.begin(), fholders.end(), holder) != fholders.end();
}

void tAlarmSound::play(const void* holder) {
  if (holds(holder)) return;
  // This is read before the push, so only the first holder starts the player.
  const bool was = playing();
  fholders.push_back(holder);
  if (was) return;
  if (!fplayer) fplayer = ffactory(fwav);
  fplayer->start();
}

void tAlarmSound::release(const void* holder) {
  const auto it = std::find(fholders.begin(), fholders.end(), holder);
  if (it == fholders.end()) return;
  fholders.erase(it);
  if (fholders.empty()) halt();
}

void tAlarmSound::stop() {
  if (fholders.empty()) return;
  fholders.clear();
  halt();
}

void tAlarmSound::halt() {
  if (fplayer) fplayer->halt();
}
