#include "tAlarmSound.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class tSoundEffectPlayer : public tAlarmSound::tPlayer {
 public:
  explicit tSoundEffectPlayer(const std::filesystem::path& wav) {
    std::error_code ec;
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

void tAlarmSound::play() {
  if (fplay) return;
  fplay = true;
  if (!fplayer) fplayer = ffactory(fwav);
  fplayer->start();
}

void tAlarmSound::stop() {
  if (!fplay) return;
  fplay = false;
  if (fplayer) fplayer->halt();
}
